import { ChevronLeft, ChevronRight, FolderOpen, Loader2, Save } from 'lucide-react';
import { useCallback, useContext, useEffect, useRef, useState, type FocusEvent, type KeyboardEvent, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { UNSAFE_DataRouterContext, useBlocker, useNavigate, type Blocker } from 'react-router';
import { invoke } from '../../bridge/bridge';
import type { EditorSession, EditorTextObject, PageScanInfo, RenderedPage } from '../../bridge/commands';
import type { PdfToolSpec, ToolScreenProps } from '../../catalog/types';
import { ComponentGate } from '../../shared/components/ComponentGate';
import { useComponentRequirement } from '../../shared/components/useComponentRequirement';
import { hostMessage } from '../../shared/hostMessage';
import { buildOutputName } from '../../shared/outputName';
import { ResultActions } from '../../shared/ResultActions';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import { chooseOutput } from '../../shared/chooseOutput';
import { editOfObject, editOfRegion, editRecord, helveticaNeededFor, namesGhostscript, spanned, targetPage, toScreen, type ActiveEdit, type EditMode, type PageView, type ScreenBox } from './editorGeometry';

const SCALE = 1.35;
const DEFAULT_NAME = 'documento.pdf';

/** What a question about unsaved edits waits to do once the user agrees. */
type Pending = { kind: 'open' } | { kind: 'leave'; blocker: Blocker };

/**
 * Holds every navigation away from the screen (sidebar, history, menus, a
 * typed route) while `when` is true, and hands it over to be asked about.
 */
function LeaveGuard({ when, onBlocked }: { when: boolean; onBlocked: (blocker: Blocker) => void }) {
  const blocker = useBlocker(({ currentLocation, nextLocation }) => when && currentLocation.pathname !== nextLocation.pathname);
  const latest = useRef(onBlocked);
  latest.current = onBlocked;
  useEffect(() => {
    if (blocker.state === 'blocked') latest.current(blocker);
  }, [blocker.state]);
  return null;
}

/** The PDF editor: each page as an image with its text boxes, edits sent one at a time, saved under a new name. */
export function PdfEditorPage({ tool, components: needs }: ToolScreenProps<PdfToolSpec | undefined>) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  // Only a data router can hold a navigation; the hidden warm-up render has none.
  const canGuard = useContext(UNSAFE_DataRouterContext) !== null;
  const components = useComponentRequirement(needs);
  const [session, setSession] = useState<EditorSession | null>(null);
  const [fileName, setFileName] = useState(DEFAULT_NAME);
  const [pageIndex, setPageIndex] = useState(0);
  const [page, setPage] = useState<RenderedPage | null>(null);
  const [objects, setObjects] = useState<EditorTextObject[]>([]);
  const [scan, setScan] = useState<PageScanInfo | null>(null);
  const [displayScale, setDisplayScale] = useState(1);
  const [edit, setEdit] = useState<ActiveEdit | null>(null);
  const [drag, setDrag] = useState<ScreenBox | null>(null);
  const [loading, setLoading] = useState(false);
  const [applying, setApplying] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [savedPath, setSavedPath] = useState('');
  const [pendingEdits, setPendingEdits] = useState(0);
  const [unsaved, setUnsaved] = useState(false);
  const [asking, setAsking] = useState<Pending | null>(null);
  const request = useRef(0);
  const sessionRef = useRef<string | null>(null);
  const imageRef = useRef<HTMLImageElement | null>(null);
  const textRef = useRef<HTMLTextAreaElement | null>(null);
  const dragStart = useRef<{ x: number; y: number } | null>(null);
  const dropBlur = useRef(false);
  const unsavedRef = useRef(false);
  unsavedRef.current = unsaved;
  const stayRef = useRef<HTMLButtonElement | null>(null);
  // What the host was last told of typed text, per session.
  const typedSent = useRef<{ id: string | null; typed: boolean }>({ id: null, typed: false });

  const busy = loading || applying || saving;
  // Text typed in the box and not applied is work a way out would lose too.
  const typed = edit !== null && edit.text.trim() !== (objects.find((o) => o.id === edit.objectId)?.text ?? '').trim();
  const view: PageView | null = page && session
    ? {
        widthPx: page.width_px,
        heightPx: page.height_px,
        pageWidthPt: page.page_width_pt || session.page_width_pt,
        pageHeightPt: page.page_height_pt || session.page_height_pt,
        displayScale,
      }
    : null;

  // Closing the window asks the host, which knows only applied edits: it is
  // told of typed text too.
  useEffect(() => {
    const id = session?.session_id ?? null;
    if (typedSent.current.id !== id) typedSent.current = { id, typed: false };
    if (!id || typedSent.current.typed === typed) return;
    typedSent.current = { id, typed };
    void invoke('editor_set_typed', { sessionId: id, typed }).catch(() => {});
  }, [typed, session?.session_id]);

  const fail = (err: unknown) => {
    const text = hostMessage(err);
    setError(text);
    if (namesGhostscript(text)) void components.ensureReady();
    return text;
  };

  const closeSession = (id: string | null) => {
    if (id) void invoke('editor_close', { sessionId: id }).catch(() => {});
  };

  // The session that was open goes with the screen.
  useEffect(() => () => closeSession(sessionRef.current), []);

  const loadPage = useCallback(async (s: EditorSession, index: number) => {
    const mine = ++request.current;
    setLoading(true);
    setError('');
    setEdit(null);
    setDrag(null);
    try {
      const rendered = await invoke('editor_render_page', { sessionId: s.session_id, pageIndex: index, scale: SCALE });
      if (mine !== request.current) return false;
      const listed = await invoke('editor_text_objects', { sessionId: s.session_id, pageIndex: index });
      if (mine !== request.current) return false;
      const info = await invoke('editor_page_scan_info', { sessionId: s.session_id, pageIndex: index });
      if (mine !== request.current) return false;
      setPage(rendered);
      setObjects(listed ?? []);
      setScan(info);
      return true;
    } catch (err) {
      if (mine === request.current) {
        // A Ghostscript that is there but fails is asked for all the same.
        const text = hostMessage(err);
        setError(text);
        if (namesGhostscript(text)) void components.ensureReady().then((ready) => ready && components.setAskFor('ghostscript'));
      }
      return false;
    } finally {
      if (mine === request.current) setLoading(false);
    }
  }, []);

  const openDocument = async () => {
    setError('');
    setSavedPath('');
    if (!(await components.ensureReady())) return setError(t('pdf.editor.needsGhostscript'));
    let picked;
    try {
      picked = await invoke('select_pdf_files', { title: t('pdf.dialogs.selectPdf') });
    } catch (err) {
      return void fail(err);
    }
    const file = picked?.[0];
    if (!file) return;
    setLoading(true);
    // The old session and its edits go only once another file was chosen.
    closeSession(sessionRef.current);
    sessionRef.current = null;
    setUnsaved(false);
    unsavedRef.current = false;
    setSession(null);
    setPage(null);
    setObjects([]);
    setScan(null);
    try {
      const opened = await invoke('editor_open', { path: file.path });
      sessionRef.current = opened.session_id;
      setSession(opened);
      setFileName(file.name || DEFAULT_NAME);
      setPageIndex(0);
      setPendingEdits(0);
      setUnsaved(false);
      setLoading(false);
      await loadPage(opened, 0);
    } catch (err) {
      fail(err);
      setLoading(false);
    }
  };

  const askOrOpen = () => {
    if (unsavedRef.current) setAsking({ kind: 'open' });
    else void openDocument();
  };

  const confirmAsked = () => {
    const what = asking;
    setAsking(null);
    if (!what) return;
    // Opening asks nothing more; the edits stay until another file is chosen.
    if (what.kind === 'open') void openDocument();
    else what.blocker.proceed?.();
  };

  const stay = () => {
    const what = asking;
    setAsking(null);
    if (what?.kind === 'leave') what.blocker.reset?.();
  };

  // Escape is "Seguir editando".
  useEffect(() => {
    if (!asking) return;
    stayRef.current?.focus();
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      stay();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [asking]);

  const goTo = async (wanted: number) => {
    if (!session || loading || applying) return;
    const to = targetPage(pageIndex, wanted, session.page_count);
    if (to === null) return;
    const previous = pageIndex;
    setPageIndex(to);
    if (!(await loadPage(session, to))) setPageIndex(previous);
  };

  // The shown width follows the image and its container.
  useEffect(() => {
    const img = imageRef.current;
    if (!img || !page) return;
    const measure = () => {
      const w = img.getBoundingClientRect().width;
      if (w > 0) setDisplayScale(w / page.width_px);
    };
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(img.parentElement ?? img);
    return () => observer?.disconnect();
  }, [page]);

  useEffect(() => {
    if (edit && textRef.current && document.activeElement !== textRef.current) {
      textRef.current.focus();
      textRef.current.select();
    }
  }, [edit?.box.x, edit?.box.y, edit?.objectId]);

  // The box was disabled while the host answered; an edit that stays open
  // (refused, or waiting for the Helvetica go-ahead) takes the keys again.
  useEffect(() => {
    if (!applying && edit && textRef.current && document.activeElement !== textRef.current) textRef.current.focus();
  }, [applying]);

  // Arrows change page while no edit is open.
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (edit || asking) return;
      const tag = (e.target as HTMLElement | null)?.tagName;
      if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return;
      if (e.key === 'ArrowLeft') void goTo(pageIndex - 1);
      if (e.key === 'ArrowRight') void goTo(pageIndex + 1);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  });

  const apply = async () => {
    if (!session || applying || !edit) return;
    if (!view) return setError(t('pdf.editor.needRegion'));
    const record = editRecord(edit, pageIndex, objects, view);
    if (!record) {
      setEdit(null);
      return;
    }
    setApplying(true);
    setError('');
    try {
      await invoke('editor_apply_text_edit', { sessionId: session.session_id, edit: record });
      setPendingEdits((n) => n + 1);
      setUnsaved(true);
      setEdit(null);
      setDrag(null);
      setApplying(false);
      await loadPage(session, pageIndex);
    } catch (err) {
      const lacking = helveticaNeededFor(hostMessage(err));
      if (lacking !== null && edit.mode === 'direct' && edit.helveticaFor === undefined) {
        // Said before the look changes: the next Enter applies it in Helvetica.
        setEdit((cur) => (cur ? { ...cur, helveticaFor: lacking } : cur));
      } else {
        fail(err);
      }
      setApplying(false);
    }
  };

  const save = async () => {
    if (!session || busy) return;
    setSaving(true);
    setError('');
    try {
      const path = await chooseOutput(buildOutputName(fileName, 'edited.pdf'), setError, { title: t('pdf.dialogs.saveResult'), addExtension: true });
      if (!path) return;
      await invoke('editor_save', { sessionId: session.session_id, outputPath: path });
      setSavedPath(path);
      setUnsaved(false);
      setPendingEdits(0);
    } catch (err) {
      fail(err);
    } finally {
      setSaving(false);
    }
  };

  const pointAt = (e: PointerEvent<HTMLDivElement>) => {
    const r = e.currentTarget.getBoundingClientRect();
    return { x: Math.min(Math.max(e.clientX - r.left, 0), r.width), y: Math.min(Math.max(e.clientY - r.top, 0), r.height) };
  };
  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if (edit || applying || loading || !page || e.target !== e.currentTarget) return;
    dragStart.current = pointAt(e);
    setDrag({ ...dragStart.current, w: 0, h: 0 });
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (dragStart.current) setDrag(spanned(dragStart.current, pointAt(e)));
  };
  const endDrag = () => {
    if (!dragStart.current) return;
    dragStart.current = null;
    const opened = drag ? editOfRegion(drag) : null;
    setDrag(null);
    if (opened) setEdit(opened);
  };

  const onTextKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      void apply();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      dropBlur.current = true;
      setEdit(null);
    }
  };
  const onTextBlur = (e: FocusEvent<HTMLTextAreaElement>) => {
    if (dropBlur.current) {
      dropBlur.current = false;
      return;
    }
    // The question of closing the window takes the keys: the box stays open
    // with its text, for "Seguir editando".
    const to = e.relatedTarget;
    if (to instanceof Element && to.closest('.shutdown-overlay')) return;
    // The go-ahead for Helvetica is the second Enter alone: leaving the box
    // keeps it open with its note.
    if (edit?.mode === 'direct' && edit.helveticaFor !== undefined) return;
    void apply();
  };
  const setMode = (mode: EditMode) => setEdit((e) => (e ? { ...e, mode } : e));
  const setText = (text: string) =>
    // Other characters may need no change of font: the host is asked again.
    setEdit((cur) => (cur ? { ...cur, text, helveticaFor: cur.text === text ? cur.helveticaFor : undefined } : cur));

  const toolbar = session && (
    <div className="editor-toolbar row">
      <button type="button" className="btn btn-secondary" disabled={busy || !components.ready} onClick={askOrOpen}>
        <FolderOpen size={16} aria-hidden="true" />
        {t('pdf.editor.openPdf')}
      </button>
      <div className="editor-pager row">
        <button type="button" className="btn btn-ghost" aria-label={t('pdf.editor.prevPage')} disabled={busy || pageIndex <= 0} onClick={() => void goTo(pageIndex - 1)}>
          <ChevronLeft size={16} aria-hidden="true" />
        </button>
        <span data-testid="editor-page">{`${pageIndex + 1} / ${session.page_count}`}</span>
        {loading && <Loader2 size={14} className="spin" aria-hidden="true" />}
        <button type="button" className="btn btn-ghost" aria-label={t('pdf.editor.nextPage')} disabled={busy || pageIndex >= session.page_count - 1} onClick={() => void goTo(pageIndex + 1)}>
          <ChevronRight size={16} aria-hidden="true" />
        </button>
      </div>
      <span className="chip" data-testid="editor-pending">{t('pdf.editor.pendingEdits', { count: pendingEdits })}</span>
      <button type="button" className="btn btn-primary" disabled={busy} onClick={() => void save()}>
        <Save size={16} aria-hidden="true" />
        {t('pdf.editor.save')}
      </button>
    </div>
  );

  return (
    <div className="stack pdf-editor">
      <ToolPageHeader backTo="/pdf" backLabel={t('pdf.backToHub')} title={t(tool.nameKey)} lead={t('pdf.editor.subtitle')} onBack={(to) => navigate(to)} />
      {canGuard && <LeaveGuard when={unsaved || typed} onBlocked={(blocker) => setAsking({ kind: 'leave', blocker })} />}
      <ComponentGate components={components} toolName={t(tool.nameKey)} />
      {error && <div className="alert alert--error" role="alert">{error}</div>}
      {savedPath && !error && (
        <div className="stack alert alert--success" role="status">
          <span>{t('pdf.editor.saved')}</span>
          <ResultActions path={savedPath} />
        </div>
      )}
      {!session ? (
        <section className="panel stack editor-empty">
          <h2 className="section-title">{t('pdf.editor.emptyTitle')}</h2>
          <p className="muted">{t('pdf.editor.emptyHint')}</p>
          <div>
            <button type="button" className="btn btn-primary" disabled={busy || !components.ready} onClick={askOrOpen}>
              <FolderOpen size={16} aria-hidden="true" />
              {t('pdf.editor.openPdf')}
            </button>
          </div>
        </section>
      ) : (
        <>
          {toolbar}
          <div className="merge-layout merge-layout--editor">
            <section className="panel stack" aria-label={fileName}>
              {scan?.looks_scanned && (
                <div className="alert alert--info" role="note">
                  <strong>{t('pdf.editor.scannedTitle')}</strong>
                  <span>{t('pdf.editor.scannedBody')}</span>
                </div>
              )}
              {page ? (
                <div className={`editor-canvas${edit ? ' is-editing' : ''}`}>
                  <img ref={imageRef} className="editor-canvas__image" src={`data:image/png;base64,${page.png_base64}`} alt="" onLoad={() => {
                    const w = imageRef.current?.getBoundingClientRect().width ?? 0;
                    if (w > 0) setDisplayScale(w / page.width_px);
                  }} />
                  <div
                    className="editor-canvas__layer"
                    data-testid="editor-layer"
                    onPointerDown={onPointerDown}
                    onPointerMove={onPointerMove}
                    onPointerUp={endDrag}
                    onPointerLeave={endDrag}
                  >
                    {!edit && view && objects.map((o) => {
                      const b = toScreen(o, view);
                      return (
                        <button
                          type="button"
                          key={o.id}
                          className={`editor-box editor-hit${o.mode === 'visual_replace' ? ' editor-hit--visual' : ''}`}
                          style={{ left: b.x, top: b.y, width: Math.max(b.w, 8), height: Math.max(b.h, 8) }}
                          title={o.notes ? `${o.text}\n${o.notes}` : o.text}
                          aria-label={o.text}
                          onPointerDown={(e) => e.stopPropagation()}
                          onClick={() => !applying && !loading && setEdit(editOfObject(o, view))}
                        />
                      );
                    })}
                    {drag && drag.w > 4 && drag.h > 4 && (
                      <div className="editor-drag" style={{ left: drag.x, top: drag.y, width: drag.w, height: drag.h }} />
                    )}
                    {edit && (
                      <textarea
                        ref={textRef}
                        className="editor-inline"
                        data-testid="editor-text"
                        style={{ left: edit.box.x, top: edit.box.y, width: edit.box.w, height: edit.box.h, fontSize: edit.fontSize * displayScale }}
                        value={edit.text}
                        placeholder={t('pdf.editor.inlinePh')}
                        disabled={applying}
                        onChange={(e) => setText(e.target.value)}
                        onKeyDown={onTextKey}
                        onBlur={onTextBlur}
                        onPointerDown={(e) => e.stopPropagation()}
                      />
                    )}
                  </div>
                  {(loading || applying) && (
                    <div className="editor-busy" aria-hidden="true">
                      <Loader2 size={24} className="spin" />
                    </div>
                  )}
                </div>
              ) : (
                <p className="muted editor-nopreview">{loading ? '…' : t('pdf.editor.noPreview')}</p>
              )}
              <p className="muted">{t('pdf.editor.canvasHint')}</p>
            </section>
            <aside className="panel stack" aria-label={t('pdf.editor.inspector')}>
              <h2 className="section-title">{t('pdf.editor.inspector')}</h2>
              <p className="muted">{t('pdf.editor.directHint')}</p>
              <ul className="editor-tips">
                <li>{t('pdf.editor.tipClick')}</li>
                <li>{t('pdf.editor.tipDrag')}</li>
                <li>{t('pdf.editor.tipKeys')}</li>
              </ul>
              {edit ? (
                <div className="stack">
                  <span className="chip">{t('pdf.editor.editingNow')}</span>
                  <strong>{t('pdf.editor.editMode')}</strong>
                  <div className="segmented">
                    <button type="button" className={`segmented__btn${edit.mode === 'direct' ? ' segmented__btn--active' : ''}`} disabled={!edit.directAllowed} onPointerDown={(e) => e.preventDefault()} onMouseDown={(e) => e.preventDefault()} onClick={() => setMode('direct')}>
                      {t('pdf.editor.modeDirect')}
                    </button>
                    <button type="button" className={`segmented__btn${edit.mode === 'visual_replace' ? ' segmented__btn--active' : ''}`} onPointerDown={(e) => e.preventDefault()} onMouseDown={(e) => e.preventDefault()} onClick={() => setMode('visual_replace')}>
                      {t('pdf.editor.modeVisual')}
                    </button>
                  </div>
                  <p className="muted">
                    {!edit.directAllowed ? t('pdf.editor.modeVisualOnly') : edit.mode === 'direct' ? t('pdf.editor.modeDirectHelp') : t('pdf.editor.modeVisualHelp')}
                  </p>
                  {edit.helveticaFor !== undefined && edit.mode === 'direct' && (
                    <div className="alert alert--info" role="note" data-testid="editor-helvetica">
                      {edit.helveticaFor ? t('pdf.editor.helveticaChars', { chars: edit.helveticaFor }) : t('pdf.editor.helvetica')}
                    </div>
                  )}
                </div>
              ) : (
                <span className="chip">{t('pdf.editor.readyToEdit')}</span>
              )}
              <button type="button" className="btn btn-primary btn-block" disabled={busy} onClick={() => void save()}>
                {t('pdf.editor.save')}
              </button>
            </aside>
          </div>
        </>
      )}
      {asking && (
        <div className="overlay password-overlay">
          <div className="panel stack password-dialog" role="dialog" aria-modal="true" aria-labelledby="editor-unsaved-title">
            <h2 id="editor-unsaved-title">{t('pdf.editor.unsavedTitle')}</h2>
            <p>{t('pdf.editor.unsavedBody')}</p>
            <div className="row">
              <button ref={stayRef} type="button" className="btn btn-secondary" onClick={stay}>{t('pdf.editor.unsavedStay')}</button>
              <button type="button" className="btn btn-primary" onClick={confirmAsked}>{t('pdf.editor.unsavedDiscard')}</button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
