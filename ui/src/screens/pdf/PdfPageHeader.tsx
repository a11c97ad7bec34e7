import { ArrowLeft } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';

/** The back button to the PDF catalogue and the tool's title and lead. */
export function PdfPageHeader({ title, lead }: { title: string; lead: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <>
      <div>
        <button type="button" className="btn btn-ghost" onClick={() => navigate('/pdf')}>
          <ArrowLeft size={16} aria-hidden="true" />
          {t('pdf.backToHub')}
        </button>
      </div>
      <header className="page-header">
        <h1>{title}</h1>
        <p className="muted">{lead}</p>
      </header>
    </>
  );
}
