import { FileText, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { invoke } from '../../bridge/bridge';
import type { CvDocument } from '../../bridge/commands';
import { hostMessage } from '../../shared/hostMessage';
import { localeOf } from '../../shared/localeFormat';
import { createSampleCvContent, hasMojibake, repairMojibake } from './cvModel';
import { CV_TEMPLATES, cvLayoutFamily, defaultCvTemplate, type CvTemplate } from './templates';
import './cv.css';

function updatedText(iso: string, language: string | undefined): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleString(localeOf(language));
}

/**
 * A stored title that came back mis-encoded is repaired and saved once, but
 * only over the file it came from: a listed file whose id names another
 * résumé's file is shown repaired and never saved.
 */
async function withRepairedTitle(doc: CvDocument): Promise<CvDocument> {
  if (!hasMojibake(doc.title)) return doc;
  const repaired = { ...doc, title: repairMojibake(doc.title) };
  try {
    const stored = await invoke('get_cv_document', { id: doc.id });
    if (JSON.stringify(stored) !== JSON.stringify(doc)) return repaired;
    return await invoke('save_cv_document', { request: { document: repaired } });
  } catch {
    return repaired;
  }
}

/** A miniature page: a band in the template's colour down the side or across the top, and grey lines of text. */
export function TemplateThumb({ template, side = 30, top = 24, lines = 4 }: { template: CvTemplate; side?: number; top?: number; lines?: number }) {
  const family = cvLayoutFamily(template.layout);
  const band = family === 'side' ? { width: `${side}%` } : { height: `${top}%` };
  return (
    <div className={`cv-hub-tpl cv-hub-tpl--${family}`} style={{ '--tpl-accent': template.previewColor } as CSSProperties} aria-hidden="true">
      <span className="cv-hub-tpl__band" style={band} />
      <span className="cv-hub-tpl__lines" style={family === 'side' ? { left: `calc(${side}% + 10%)` } : { top: `calc(${top}% + 12%)` }}>
        {Array.from({ length: lines }, (_, i) => (
          <i key={i} />
        ))}
      </span>
    </div>
  );
}

export function CvHubPage() {
  const { t, i18n } = useTranslation();
  const navigate = useNavigate();
  const [docs, setDocs] = useState<CvDocument[]>([]);
  const [loading, setLoading] = useState(true);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState('');
  const busy = useRef(false);

  const load = useCallback(async () => {
    setLoading(true);
    setError('');
    try {
      const list = (await invoke('list_cv_documents')) ?? [];
      setDocs(await Promise.all(list.map(withRepairedTitle)));
    } catch (e) {
      setError(hostMessage(e));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const create = async (template: CvTemplate) => {
    if (busy.current) return;
    busy.current = true;
    setCreating(true);
    setError('');
    const content = { ...createSampleCvContent(), customAccent: template.previewColor };
    const name = content.personal.fullName.trim();
    try {
      const doc = await invoke('create_cv_document', {
        request: {
          title: name ? t('cv.defaultTitle', { name }) : t('cv.untitled'),
          template_slug: template.slug,
          language: 'es',
          content,
        },
      });
      navigate(`/curriculum/studio/${doc.id}`);
    } catch (e) {
      setError(hostMessage(e));
      busy.current = false;
      setCreating(false);
    }
  };

  const remove = async (id: string) => {
    if (!window.confirm(t('cv.deleteConfirm'))) return;
    setError('');
    try {
      await invoke('delete_cv_document', { id });
      setDocs((list) => list.filter((d) => d.id !== id));
    } catch (e) {
      setError(hostMessage(e));
    }
  };

  return (
    <div className="stack cv-hub">
      <header className="page-header">
        <span className="eyebrow">{t('cv.eyebrow')}</span>
        <div className="row cv-hub__title">
          <h1>{t('cv.hubTitle')}</h1>
          <span className="chip">{t('cv.templateCount', { count: CV_TEMPLATES.length })}</span>
        </div>
        <p className="muted">{t('cv.hubDescription')}</p>
      </header>

      {error && (
        <div className="alert alert--error" role="alert">
          {error}
        </div>
      )}

      <section className="panel panel--soft cv-hub-hero">
        <span className="cv-hub-hero__icon" aria-hidden="true">
          <FileText size={28} />
        </span>
        <div className="stack">
          <h2>{t('cv.heroTitle')}</h2>
          <p className="muted">{t('cv.heroLead')}</p>
          <div className="row">
            <button type="button" className="btn btn-primary" disabled={creating} onClick={() => void create(defaultCvTemplate())}>
              {t('cv.createCv')}
            </button>
            <a className="btn btn-secondary" href="#plantillas">
              {t('cv.viewTemplates')}
            </a>
          </div>
        </div>
      </section>

      <section className="stack cv-hub-templates" id="plantillas">
        <h2 className="cv-hub-section-title">{t('cv.templatesSection')}</h2>
        <p className="muted cv-hub-section-lead">{t('cv.templatesLead')}</p>
        <div className="cv-hub-tpl-grid">
          {CV_TEMPLATES.map((tpl) => (
            <button type="button" key={tpl.slug} className="cv-hub-tpl-card" disabled={creating} onClick={() => void create(tpl)}>
              <TemplateThumb template={tpl} />
              <strong>{tpl.name}</strong>
              <span className="muted">{tpl.description}</span>
              <span className="btn btn-secondary cv-btn-sm" aria-hidden="true">
                {t('cv.chooseTemplate')}
              </span>
            </button>
          ))}
        </div>
      </section>

      <section className="stack cv-hub-docs">
        <h2 className="cv-hub-section-title">{t('cv.myCvs')}</h2>
        <p className="muted cv-hub-section-lead">{t('cv.myCvsLead')}</p>
        {loading ? (
          <p className="muted">{t('cv.loading')}</p>
        ) : docs.length === 0 ? (
          <p className="muted cv-hub-empty">{t('cv.emptyDocs')}</p>
        ) : (
          <ul className="cv-hub-doc-list">
            {docs.map((d) => (
              <li key={d.id} className="cv-hub-doc-row">
                <div className="stack">
                  <strong>{d.title || t('cv.untitled')}</strong>
                  <span className="muted">{t('cv.updatedAt', { date: updatedText(d.updatedAt, i18n.language) })}</span>
                </div>
                <div className="row">
                  <button type="button" className="btn btn-secondary" onClick={() => navigate(`/curriculum/studio/${d.id}`)}>
                    {t('cv.open')}
                  </button>
                  <button type="button" className="btn btn-ghost" aria-label={t('cv.delete')} title={t('cv.delete')} onClick={() => void remove(d.id)}>
                    <Trash2 size={16} aria-hidden="true" />
                  </button>
                </div>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
