import { useEffect, useRef, type ReactNode } from 'react';

/** A finished run's notice, brought into view when it appears below the fold. */
export function SuccessNotice({ children }: { children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    box.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, []);
  return (
    <div className="stack alert alert--success" role="status" ref={box}>
      {children}
    </div>
  );
}
