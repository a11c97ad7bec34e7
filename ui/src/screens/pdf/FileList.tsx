import { ArrowDown, ArrowUp, FileCode, FileImage, FileText, FileType, GitCompare, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { PdfInputKind } from '../../catalog/types';
import { sizeText } from '../../shared/sizeText';
import type { SelectedFile } from '../../bridge/commands';

const KIND_ICONS = { images: FileImage, office: FileType, html: FileCode, 'pdf-pair': GitCompare, pdf: FileText } as const;

/** Rows of chosen files; numbered with move buttons when the order matters. */
export function FileList({
  files,
  kind = 'pdf',
  ordered,
  onMove,
  onRemove,
}: {
  files: readonly SelectedFile[];
  kind?: PdfInputKind;
  ordered: boolean;
  onMove: (from: number, to: number) => void;
  onRemove: (index: number) => void;
}) {
  const { t } = useTranslation();
  const Icon = KIND_ICONS[kind] ?? FileText;
  return (
    <ul className="file-list">
      {files.map((f, i) => (
        <li key={f.path} className="file-row" title={f.path}>
          <Icon size={18} aria-hidden="true" className="file-row__icon" />
          <span className="file-row__name truncate">{ordered ? `${i + 1}. ${f.name}` : f.name}</span>
          <span className="file-row__size muted">{sizeText(f.size_bytes)}</span>
          {ordered && (
            <>
              <button type="button" className="icon-btn" aria-label={t('pdf.merge.moveUp')} title={t('pdf.merge.moveUp')} disabled={i === 0} onClick={() => onMove(i, i - 1)}>
                <ArrowUp size={16} aria-hidden="true" />
              </button>
              <button type="button" className="icon-btn" aria-label={t('pdf.merge.moveDown')} title={t('pdf.merge.moveDown')} disabled={i === files.length - 1} onClick={() => onMove(i, i + 1)}>
                <ArrowDown size={16} aria-hidden="true" />
              </button>
            </>
          )}
          <button type="button" className="icon-btn" aria-label={t('pdf.merge.remove')} title={t('pdf.merge.remove')} onClick={() => onRemove(i)}>
            <X size={16} aria-hidden="true" />
          </button>
        </li>
      ))}
    </ul>
  );
}
