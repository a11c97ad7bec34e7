import { ArrowLeft } from 'lucide-react';
import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate, useParams } from 'react-router';
import { invoke } from '../../bridge/bridge';
import type { CvDocument } from '../../bridge/commands';
import { ComponentRequiredDialog } from '../../shared/components/ComponentRequiredDialog';
import { useComponentRequirement } from '../../shared/components/useComponentRequirement';
import { hostMessage } from '../../shared/hostMessage';
import { ResultActions } from '../../shared/ResultActions';
import { SuccessNotice } from '../../shared/SuccessNotice';
import { CvItemListEditor, CvProfileEditor, CvTemplatePicker, LIST_EDITORS } from './CvEditors';
import './cvDocument.css';
import './cv.css';
import {
  clampCvZoom, cvExportFileName, CV_PAGE_HEIGHT, CV_PAGE_WIDTH, findCvSection, fitCvZoom, hasMojibake, normalizeCvContent, repairMojibake,
  type CvContent, type CvItem, type CvPersonal,
} from './cvModel';
import { browserHasFont } from './browserFonts';
import { buildCvOfficeHtml } from './officeHtml';
import { renderCvLayout, resolveCvAccent, wrapCvDocument } from './render';
import { useCvPhoto } from './useCvPhoto';
import { CV_TEMPLATES, findCvTemplate } from './templates';
import { needs } from './tools';
import { railLabelParts } from './railLabel';

const PANELS = ['templates', 'profile', 'experience', 'education', 'skills', 'languages', 'certifications', 'projects'] as const;
type Panel = (typeof PANELS)[number];
export const CV_AUTOSAVE_MS = 1500;
const PDF_NEEDS = needs.find((n) => n.slug === 'export-cv-pdf')?.components ?? [];

interface Snapshot {
  id: string;
  createdAt: string;
  title: string;
  slug: string;
  content: CvContent | undefined;
}

/** The preview's HTML: the template's layout of the content, wrapped with its accent. */
export function cvPreviewHtml(content: CvContent | undefined, slug: string): string {
  const template = findCvTemplate(slug);
  if (!content || !template) return '';
  return wrapCvDocument(renderCvLayout(content, template.layout), template.layout, resolveCvAccent(content, template));
}

export function CvStudioPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { id: routeId = '' } = useParams();
  const [docId, setDocId] = useState('');
  const [createdAt, setCreatedAt] = useState('');
  const [title, setTitle] = useState('');
  const [slug, setSlug] = useState(CV_TEMPLATES[0].slug);
  const [content, setContent] = useState<CvContent | undefined>(undefined);
  const [zoom, setZoom] = useState(75);
  const [panel, setPanel] = useState<Panel>('profile');
  // Narrow windows show the panel only when opened from the rail.
  const [mobileOpen, setMobileOpen] = useState(false);
  const [loading, setLoading] = useState(true);
  const [dirty, setDirty] = useState(false);
  const [saving, setSaving] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState('');
  const [exported, setExported] = useState<{ kind: 'pdf' | 'docx'; path: string } | null>(null);
  const [autoFit, setAutoFit] = useState(false);
  const [guard, setGuard] = useState(true);
  const components = useComponentRequirement(PDF_NEEDS, false);

  // What a save sends and whether an edit came after it: the timer and the
  // unmount read these, not the render they were made in.
  const snap = useRef<Snapshot>({ id: '', createdAt: '', title: '', slug, content: undefined });
  snap.current = { id: docId, createdAt, title, slug, content };
  const version = useRef(0);
  const dirtyRef = useRef(false);
  dirtyRef.current = dirty;
  const viewport = useRef<HTMLDivElement>(null);

  const template = findCvTemplate(slug);
  const accent = content ? resolveCvAccent(content, template) : (template?.previewColor ?? '#4f46e5');
  // A typed photo address is shown as the image the host fetched for it.
  const photo = useCvPhoto(content?.personal?.photoUrl);
  const preview = useMemo(() => {
    if (!content || content.personal?.photoUrl === undefined || content.personal.photoUrl === photo) return cvPreviewHtml(content, slug);
    return cvPreviewHtml({ ...content, personal: { ...content.personal, photoUrl: photo } }, slug);
  }, [content, slug, photo]);

  useEffect(() => {
    if (!routeId) return;
    let alive = true;
    setLoading(true);
    setError('');
    setGuard(true);
    let guardTimer: ReturnType<typeof setTimeout> | undefined;
    (async () => {
      try {
        const doc = await invoke('get_cv_document', { id: routeId });
        if (!alive) return;
        const repaired = repairMojibake(doc.title);
        const needsRepair = hasMojibake(doc.title);
        setDocId(doc.id);
        setCreatedAt(doc.createdAt);
        setTitle(repaired);
        setSlug(doc.templateSlug);
        setContent(normalizeCvContent(doc.content));
        setDirty(needsRepair);
        if (needsRepair) {
          const document: CvDocument = { ...doc, title: repaired, updatedAt: doc.updatedAt || new Date().toISOString() };
          invoke('save_cv_document', { request: { document } }).catch(() => {});
        }
      } catch (e) {
        if (alive) setError(hostMessage(e));
      } finally {
        if (alive) {
          setLoading(false);
          guardTimer = setTimeout(() => alive && setGuard(false), 100);
        }
      }
    })();
    return () => {
      alive = false;
      if (guardTimer) clearTimeout(guardTimer);
    };
  }, [routeId]);

  const fit = useCallback(() => {
    const el = viewport.current;
    setZoom(fitCvZoom(el ? { width: el.clientWidth, height: el.clientHeight } : null));
  }, []);

  useEffect(() => {
    if (loading || !content) return;
    const timer = setTimeout(() => {
      setAutoFit(true);
      fit();
    }, 80);
    return () => clearTimeout(timer);
    // Only when loading ends: later edits keep the zoom.
  }, [loading]);

  useEffect(() => {
    const el = viewport.current;
    if (!autoFit || !el || typeof ResizeObserver === 'undefined') return;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(fit);
    });
    observer.observe(el);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  }, [autoFit, fit]);

  const documentOf = (s: Snapshot): CvDocument => {
    const now = new Date().toISOString();
    return { id: s.id, title: s.title, templateSlug: s.slug, language: 'es', content: s.content, createdAt: s.createdAt || now, updatedAt: now };
  };

  const save = useCallback(async () => {
    const s = snap.current;
    if (!s.content || !s.id) return;
    const sent = version.current;
    setSaving(true);
    setError('');
    try {
      const stored = await invoke('save_cv_document', { request: { document: documentOf(s) } });
      setDocId(stored.id);
      setCreatedAt(stored.createdAt);
      // An edit made while this save was on its way keeps the page dirty.
      if (version.current === sent) {
        setTitle(stored.title);
        setDirty(false);
        setSaved(true);
      }
    } catch (e) {
      setError(hostMessage(e));
    } finally {
      setSaving(false);
    }
  }, []);

  useEffect(() => {
    if (!dirty || !content || guard) return;
    const timer = setTimeout(() => void save(), CV_AUTOSAVE_MS);
    return () => clearTimeout(timer);
  }, [dirty, content, title, slug, guard, save]);

  // Leaving with edits not yet saved stores them at once.
  useEffect(
    () => () => {
      const s = snap.current;
      if (dirtyRef.current && s.content && s.id) invoke('save_cv_document', { request: { document: documentOf(s) } }).catch(() => {});
    },
    [],
  );

  const touched = () => {
    version.current += 1;
    setDirty(true);
    setSaved(false);
  };
  const edit = (change: (c: CvContent) => CvContent) => {
    if (!snap.current.content) return;
    setContent(change(snap.current.content));
    touched();
  };
  // The title follows the name for as long as it is the name's default title.
  const nameTitle = (name: string) => (name.trim() ? t('cv.defaultTitle', { name }) : t('cv.untitled'));
  const setPersonal = (patch: Partial<CvPersonal>) => {
    const before = snap.current.content?.personal?.fullName ?? '';
    if (patch.fullName !== undefined && snap.current.title === nameTitle(before)) setTitle(nameTitle(patch.fullName));
    edit((c) => ({ ...c, personal: { ...c.personal, ...patch } }));
  };
  const setSectionWith = (name: string, change: (s: CvContent['sections'][number]) => CvContent['sections'][number]) => {
    const c = snap.current.content;
    const target = findCvSection(c, name);
    if (!c || !target) return;
    edit((cc) => ({ ...cc, sections: cc.sections.map((s) => (s === target ? change(s) : s)) }));
  };
  const setSummary = (text: string) => setSectionWith('summary', (s) => ({ ...s, content: text }));
  const setItems = (name: string, items: CvItem[]) => setSectionWith(name, (s) => ({ ...s, items }));
  const pickTemplate = (next: string) => {
    const tpl = findCvTemplate(next);
    if (!tpl) return;
    setSlug(next);
    edit((c) => ({ ...c, customAccent: tpl.previewColor }));
  };

  const exportPdf = async () => {
    const c = snap.current.content;
    const tpl = findCvTemplate(snap.current.slug);
    if (!c || !tpl) return;
    if (!(await components.ensureReady())) return;
    setExporting(true);
    setError('');
    setExported(null);
    try {
      const path = await invoke('choose_pdf_output', { defaultName: cvExportFileName(snap.current.title, c.personal?.fullName ?? '', '.pdf') });
      if (!path) return;
      const html = buildCvOfficeHtml(c, tpl.layout, resolveCvAccent(c, tpl), browserHasFont);
      const out = await invoke('export_cv_pdf', { request: { html, output_path: path } });
      setExported({ kind: 'pdf', path: out });
      invoke('open_output_file', { path: out }).catch(() => {});
    } catch (e) {
      const message = hostMessage(e);
      setError(message);
      if (/libreoffice/i.test(message)) await components.ensureReady();
    } finally {
      setExporting(false);
    }
  };

  const exportDocx = async () => {
    const c = snap.current.content;
    if (!c) return;
    setExporting(true);
    setError('');
    setExported(null);
    try {
      const path = await invoke('choose_pdf_output', { defaultName: cvExportFileName(snap.current.title, c.personal?.fullName ?? '', '.docx') });
      if (!path) return;
      const out = await invoke('export_cv_docx', { request: { content: c, output_path: path, accent } });
      setExported({ kind: 'docx', path: out });
      invoke('open_output_file', { path: out }).catch(() => {});
    } catch (e) {
      setError(hostMessage(e));
    } finally {
      setExporting(false);
    }
  };

  const status = exporting
    ? { text: t('cv.exporting'), cls: 'is-saving' }
    : saving
      ? { text: t('cv.saving'), cls: 'is-saving' }
      : dirty
        ? { text: t('cv.draftLocal'), cls: '' }
        : saved
          ? { text: t('cv.saved'), cls: 'is-saved' }
          : { text: t('cv.draftLocal'), cls: '' };

  const back = (
    <button type="button" className="btn btn-ghost" onClick={() => navigate('/curriculum')}>
      <ArrowLeft size={16} aria-hidden="true" />
      {t('cv.backToHub')}
    </button>
  );

  if (loading) return <div className="panel cv-loading">{t('cv.loading')}</div>;
  if (!content)
    return (
      <div className="stack">
        <div className="alert alert--error" role="alert">
          {error || t('cv.notFound')}
        </div>
        <div>{back}</div>
      </div>
    );

  const summary = findCvSection(content, 'summary')?.content ?? '';
  const scale = zoom / 100;

  return (
    <div className="cv-studio">
      <div className="cv-topbar">
        {back}
        <input
          className="input cv-title-input"
          aria-label={t('cv.docTitle')}
          placeholder={t('cv.untitled')}
          value={title}
          onChange={(e) => {
            setTitle(e.target.value);
            touched();
          }}
        />
        <span className={`cv-status ${status.cls}`} role="status">
          {status.text}
        </span>
        <button type="button" className="btn btn-secondary" disabled={saving || exporting} onClick={() => void save()}>
          {t('cv.save')}
        </button>
        <button type="button" className="btn btn-secondary cv-docx-button" disabled={exporting} onClick={() => void exportDocx()}>
          {t('cv.docx')}
        </button>
        <button type="button" className="btn btn-primary" disabled={exporting} onClick={() => void exportPdf()}>
          {t('cv.pdf')}
        </button>
      </div>
      <p className="cv-banner">{t('cv.desktopBanner')}</p>
      {error && (
        <div className="alert alert--error" role="alert">
          {error}
        </div>
      )}
      {exported && (
        <SuccessNotice key={exported.path}>
          <span>{t(exported.kind === 'pdf' ? 'cv.exportedPdf' : 'cv.exportedDocx')}</span>
          <span className="cv-export-path">{exported.path}</span>
          <ResultActions path={exported.path} />
        </SuccessNotice>
      )}
      <div className="cv-workspace">
        <nav className="cv-rail" aria-label={t('cv.sectionsNav')}>
          {PANELS.map((p) => (
            <button type="button" key={p} className={`cv-rail__btn${panel === p ? ' is-active' : ''}`} aria-pressed={panel === p} onClick={() => {
                setMobileOpen((open) => (p === panel ? !open : true));
                setPanel(p);
              }}>
              {railLabelParts(t(`cv.panels.${p}`)).map((part, i) => (
                <Fragment key={i}>
                  {i > 0 && <wbr />}
                  {part}
                </Fragment>
              ))}
            </button>
          ))}
        </nav>
        <section className={`cv-panel${mobileOpen ? ' is-mobile-open' : ''}`}>
          <div className="cv-panel__head">
            <h2>{t(`cv.panels.${panel}`)}</h2>
            <button type="button" className="btn btn-ghost cv-btn-sm cv-panel__close" onClick={() => setMobileOpen(false)}>
              {t('app.close')}
            </button>
          </div>
          <p className="form-hint">{t(`cv.hints.${panel}`)}</p>
          {panel === 'templates' && (
            <CvTemplatePicker slug={slug} content={content} accent={accent} onAccent={(color) => edit((c) => ({ ...c, customAccent: color }))} onPick={pickTemplate} />
          )}
          {panel === 'profile' && <CvProfileEditor personal={content.personal} summary={summary} onPersonal={setPersonal} onSummary={setSummary} />}
          {panel in LIST_EDITORS && (
            <CvItemListEditor key={panel} kind={panel} items={findCvSection(content, panel)?.items ?? []} onItems={(items) => setItems(panel, items)} />
          )}
        </section>
        <section className="cv-canvas">
          <div className="cv-zoombar">
            <button
              type="button"
              className="btn btn-ghost cv-btn-sm"
              onClick={() => {
                setAutoFit(false);
                setZoom((z) => clampCvZoom(z - 10));
              }}
            >
              {t('cv.zoomOut')}
            </button>
            <span>{zoom}%</span>
            <button
              type="button"
              className="btn btn-ghost cv-btn-sm"
              onClick={() => {
                setAutoFit(false);
                setZoom((z) => clampCvZoom(z + 10));
              }}
            >
              {t('cv.zoomIn')}
            </button>
            <button
              type="button"
              className="btn btn-ghost cv-btn-sm"
              onClick={() => {
                setAutoFit(true);
                fit();
              }}
            >
              {t('cv.zoomFit')}
            </button>
          </div>
          <div className="cv-viewport" ref={viewport}>
            <div className="cv-page-frame" style={{ width: CV_PAGE_WIDTH * scale, height: CV_PAGE_HEIGHT * scale }}>
              <div className="cv-page" style={{ width: CV_PAGE_WIDTH, transform: `scale(${scale})` }} dangerouslySetInnerHTML={{ __html: preview }} />
            </div>
          </div>
        </section>
      </div>
      {components.askFor && (
        <ComponentRequiredDialog
          componentId={components.askFor}
          toolName={t('cv.toolName')}
          onInstalled={() => {
            void components.afterInstall().then((ok) => ok && void exportPdf());
          }}
          onDismiss={() => components.setAskFor(null)}
        />
      )}
    </div>
  );
}
