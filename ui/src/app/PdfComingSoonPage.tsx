import { ArrowLeft, Info } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Navigate, useNavigate, useParams } from 'react-router';
import { ToolIcon } from '../catalog/icons';
import { SCREENS_READY } from '../catalog/readiness';
import { findPdfTool } from '../catalog/tools';
import { StatusBadge } from '../screens/hubs/StatusBadge';

export function PdfComingSoonPage() {
  const { slug } = useParams();
  const { t } = useTranslation();
  const navigate = useNavigate();
  const tool = findPdfTool(slug);
  if (!tool) return <Navigate to="/pdf" replace />;
  if (tool.status === 'implemented' && SCREENS_READY.has(tool.slug)) return <Navigate to={`/pdf/${tool.slug}`} replace />;
  return (
    <div className="panel stack coming-soon" style={{ maxWidth: 640 }}>
      <div>
        <button type="button" className="btn btn-ghost" onClick={() => navigate('/pdf')}>
          <ArrowLeft size={16} aria-hidden="true" />
          {t('app.back')}
        </button>
      </div>
      <div className="row">
        <span className="tool-card__icon"><ToolIcon name={tool.icon} size={20} /></span>
        <h1 className="coming-soon__title">{t(tool.nameKey)}</h1>
        <StatusBadge status={tool.status} />
      </div>
      <p className="muted">{t(tool.descriptionKey)}</p>
      <div className="alert alert--info" role="status">
        <Info size={16} aria-hidden="true" />
        <div>
          <strong>{t('pdf.aiComingSoonTitle')}</strong>
          <p>{t('pdf.aiComingSoonBody')}</p>
        </div>
      </div>
      <div>
        <button type="button" className="btn btn-secondary" onClick={() => navigate('/pdf')}>{t('pdf.backToHub')}</button>
      </div>
    </div>
  );
}
