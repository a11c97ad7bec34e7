import { Search } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { useScreenActive } from '../../shared/screenActive';

const isMac = () => {
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  const platform = (nav as { userAgentData?: { platform?: string } } | undefined)?.userAgentData?.platform ?? nav?.platform ?? '';
  return /Mac|iPhone|iPad|iPod/i.test(platform) || /Mac|iPhone|iPad|iPod/i.test(nav?.userAgent ?? '');
};

export function HeroSearch({
  value, onChange, placeholder = 'Search…', onSubmit, className = '', children,
}: { value: string; onChange: (v: string) => void; placeholder?: string; onSubmit?: () => void; className?: string; children?: ReactNode }) {
  const input = useRef<HTMLInputElement>(null);
  const active = useScreenActive();
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        input.current?.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [active]);
  return (
    <form
      className={`hero-search ${className}`.trim()}
      role="search"
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit?.();
      }}
    >
      <Search className="hero-search__icon" size={18} aria-hidden="true" />
      <input
        ref={input}
        className="hero-search__input"
        type="search"
        autoComplete="off"
        placeholder={placeholder}
        aria-label={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
      <kbd className="hero-search__hint">{`${isMac() ? '⌘' : 'Ctrl'} K`}</kbd>
      {children}
    </form>
  );
}
