import type { CSSProperties } from 'react';

/** The thumbnail area of a page card: the page image, or its number when there is none. */
export function PageThumb({ page, image, style }: { page: number; image?: string; style?: CSSProperties }) {
  return (
    <span className="page-card__thumb">
      {image ? (
        <img className="page-card__img" src={`data:image/png;base64,${image}`} alt="" draggable={false} style={style} />
      ) : (
        <span className="page-card__number" aria-hidden="true" style={style}>
          {page}
        </span>
      )}
    </span>
  );
}
