import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, invoke } from '../../bridge/bridge';
import type { BacklinkResult, SeoCheck, WebMetaRow, WebToolReply } from '../../bridge/commands';
import type { ToolScreenProps } from '../../catalog/types';
import { Field } from '../../shared/Field';
import { NumberTextInput } from '../../shared/NumberTextInput';
import { ResultField } from '../../shared/ResultField';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import { buildSitemapFromList, csvToJson, jsonToCsv, minifyCode, type CodeKind } from './codeTools';
import { fallbackAllowed, fetchDocument, metaFromDocument, seoFromDocument } from './fallback';
import { buildWebRequest, MAX_PAGES, type SitemapMode, type WebForm } from './request';
import { runOnEnter } from '../../shared/runOnEnter';

type Conversion = 'json_to_csv' | 'csv_to_json';

interface Shown {
  text: string;
  rows: WebMetaRow[];
  checks: SeoCheck[];
  score: number;
  backlinks: BacklinkResult[];
}

const NOTHING: Shown = { text: '', rows: [], checks: [], score: 0, backlinks: [] };

/** The host's error as the user reads it. */
function hostText(err: unknown): string {
  return errorText(err).replace(/^Validation: /, '');
}

function shownOf(slug: string, reply: WebToolReply): Shown {
  if (slug === 'extract-meta-tags') return { ...NOTHING, rows: reply.rows ?? [], text: reply.text ?? '' };
  if (slug === 'seo-analyzer') return { ...NOTHING, score: reply.score ?? 0, checks: reply.checks ?? [], text: reply.text ?? '' };
  if (slug === 'backlink-checker') return { ...NOTHING, backlinks: reply.results ?? [], text: reply.text ?? '' };
  return { ...NOTHING, text: reply.xml ?? reply.text ?? '' };
}

/** The one page of the web and SEO tools (/web/:slug). */
export function WebToolPage({ tool }: ToolScreenProps<undefined>) {
  const { t, i18n } = useTranslation();
  const slug = tool.slug;
  const [form, setForm] = useState<WebForm>({ url: '', sources: '', sitemapMode: 'list', urlList: '', crawlUrl: '', maxPages: String(MAX_PAGES) });
  const [codeKind, setCodeKind] = useState<CodeKind>('html');
  const [code, setCode] = useState('');
  const [conversion, setConversion] = useState<Conversion>('json_to_csv');
  const [data, setData] = useState('');
  const [shown, setShown] = useState<Shown>(NOTHING);
  const [error, setError] = useState('');
  const [running, setRunning] = useState(false);
  const [fallbackFailed, setFallbackFailed] = useState(false);
  const set = (key: keyof WebForm) => (value: string) => setForm((old) => ({ ...old, [key]: value }));

  // The tools that run in the page alone.
  const runLocal = (): boolean => {
    try {
      if (slug === 'minify-code') {
        if (!code.trim()) setError(t('web.needCode'));
        else setShown({ ...NOTHING, text: minifyCode(code, codeKind) });
        return true;
      }
      if (slug === 'json-csv-converter') {
        if (!data.trim()) setError(t('web.needData'));
        else setShown({ ...NOTHING, text: conversion === 'json_to_csv' ? jsonToCsv(data) : csvToJson(data) });
        return true;
      }
      if (slug === 'sitemap-generator' && form.sitemapMode === 'list') {
        const xml = buildSitemapFromList(form.urlList, new Date());
        if (xml === null) setError(t('web.needUrlList'));
        else setShown({ ...NOTHING, text: xml });
        return true;
      }
    } catch (err) {
      const message = errorText(err);
      setError(message.startsWith('web.') ? t(message) : message);
      return true;
    }
    return false;
  };

  // The page's own reading of the address, for meta tags and SEO, after the host failed.
  const runFallback = async (url: string, hostError: string): Promise<boolean> => {
    if (!fallbackAllowed(url, hostError)) return false;
    try {
      // The host resolves the name as its own fetch would and judges every address.
      if (!(await invoke('is_public_web_address', { url }))) return false;
      const { doc, finalUrl, status } = await fetchDocument(url);
      if (slug === 'extract-meta-tags') {
        const meta = metaFromDocument(doc, finalUrl);
        setShown({ ...NOTHING, rows: meta.rows, text: meta.text });
      } else {
        const seo = seoFromDocument(doc, finalUrl, status);
        setShown({ ...NOTHING, score: seo.score, checks: seo.checks, text: seo.text });
      }
      return true;
    } catch {
      setFallbackFailed(true);
      return false;
    }
  };

  const run = async () => {
    setError('');
    setShown(NOTHING);
    setFallbackFailed(false);
    if (runLocal()) return;
    const built = buildWebRequest(slug, form, i18n.language);
    if ('check' in built) {
      setError(t(built.check));
      return;
    }
    setRunning(true);
    try {
      setShown(shownOf(slug, await invoke('run_web_tool', { request: built.request })));
    } catch (err) {
      const text = hostText(err);
      const pageTool = slug === 'extract-meta-tags' || slug === 'seo-analyzer';
      if (!pageTool || !(await runFallback(built.request.url ?? '', text))) setError(text || t('web.fallbackFailed'));
    } finally {
      setRunning(false);
    }
  };

  const enter = runOnEnter(() => {
    if (!running) void run();
  });
  const urlField = (
    <Field label={t('web.urlLabel')}>
      {(id) => <input id={id} className="input" type="url" value={form.url} placeholder={t('web.urlPlaceholder')} onChange={(e) => set('url')(e.target.value)} onKeyDown={enter} />}
    </Field>
  );

  let inputs: ReactNode;
  if (slug === 'extract-meta-tags' || slug === 'seo-analyzer') {
    inputs = urlField;
  } else if (slug === 'backlink-checker') {
    inputs = (
      <>
        {urlField}
        <Field label={t('web.sourceUrls')}>
          {(id) => <textarea id={id} rows={6} value={form.sources} placeholder={t('web.sourceUrlsHint')} onChange={(e) => set('sources')(e.target.value)} />}
        </Field>
      </>
    );
  } else if (slug === 'sitemap-generator') {
    inputs = (
      <>
        <Field label={t('web.sitemapMode')}>
          {(id) => (
            <select id={id} className="select" value={form.sitemapMode} onChange={(e) => set('sitemapMode')(e.target.value as SitemapMode)}>
              <option value="list">{t('web.sitemapList')}</option>
              <option value="crawl">{t('web.sitemapCrawl')}</option>
            </select>
          )}
        </Field>
        {form.sitemapMode === 'list' ? (
          <Field label={t('web.urlList')}>
            {(id) => <textarea id={id} rows={8} value={form.urlList} placeholder={t('web.urlListHint')} onChange={(e) => set('urlList')(e.target.value)} />}
          </Field>
        ) : (
          <>
            <Field label={t('web.crawlUrl')}>
              {(id) => <input id={id} className="input" type="url" value={form.crawlUrl} placeholder={t('web.urlPlaceholder')} onChange={(e) => set('crawlUrl')(e.target.value)} onKeyDown={enter} />}
            </Field>
            <Field label={t('web.maxPages')}>
              {(id) => <NumberTextInput id={id} whole value={form.maxPages} onChange={set('maxPages')} />}
            </Field>
          </>
        )}
      </>
    );
  } else if (slug === 'minify-code') {
    inputs = (
      <>
        <Field label={t('web.codeType')}>
          {(id) => (
            <select id={id} className="select" value={codeKind} onChange={(e) => setCodeKind(e.target.value as CodeKind)}>
              <option value="html">{t('web.codeHtml')}</option>
              <option value="css">{t('web.codeCss')}</option>
              <option value="js">{t('web.codeJs')}</option>
            </select>
          )}
        </Field>
        <Field label={t('web.codeInput')}>{(id) => <textarea id={id} rows={12} value={code} onChange={(e) => setCode(e.target.value)} />}</Field>
      </>
    );
  } else {
    inputs = (
      <>
        <Field label={t('web.convertMode')}>
          {(id) => (
            <select id={id} className="select" value={conversion} onChange={(e) => setConversion(e.target.value as Conversion)}>
              <option value="json_to_csv">{t('web.jsonToCsv')}</option>
              <option value="csv_to_json">{t('web.csvToJson')}</option>
            </select>
          )}
        </Field>
        <Field label={t('web.dataInput')}>{(id) => <textarea id={id} rows={12} value={data} onChange={(e) => setData(e.target.value)} />}</Field>
      </>
    );
  }

  return (
    <div className="stack web-tool-page">
      <ToolPageHeader backTo="/web" backLabel={t('web.backToHub')} title={t(tool.nameKey)} lead={t(tool.descriptionKey)} />
      {error && <div className="alert alert--error" role="alert">{error}</div>}
      {fallbackFailed && (
        <div className="alert alert--info" role="alert">
          {t('web.corsTitle')} {t('web.corsHint')}
        </div>
      )}
      <section className="panel stack web-tool__panel">
        {inputs}
        <div>
          <button type="button" className="btn btn-primary" disabled={running} onClick={() => void run()}>
            {running ? t('web.running') : t('web.run')}
          </button>
        </div>
        {slug === 'seo-analyzer' && shown.score > 0 && <span className="chip web-tool__score">{t('web.score', { score: shown.score })}</span>}
        {shown.checks.length > 0 && (
          <ul className="web-tool__list" aria-label={t('web.checks')}>
            {shown.checks.map((c, i) => (
              <li key={i} className={c.ok ? 'is-ok' : 'is-failed'}>{`${c.ok ? '[OK]' : '[--]'} ${c.name}: ${c.message}`}</li>
            ))}
          </ul>
        )}
        {shown.rows.length > 0 && (
          <dl className="web-tool__rows" aria-label={t('web.metaRows')}>
            {shown.rows.map((r) => (
              <div key={r.name} className="web-tool__row">
                <dt>{r.name}</dt>
                <dd className="muted">{r.value}</dd>
              </div>
            ))}
          </dl>
        )}
        {shown.backlinks.length > 0 && (
          <ul className="web-tool__list" aria-label={t('web.backlinkResults')}>
            {shown.backlinks.map((b, i) => (
              <li key={i} className={b.found ? 'is-ok' : 'is-failed'}>
                {`${b.source}: ${b.found ? t('web.found') : t('web.notFound')}${b.error ? ` (${b.error})` : ''}`}
              </li>
            ))}
          </ul>
        )}
        {shown.text && <ResultField text={shown.text} rows={12} labelKey="web.result" copyKey="web.copy" />}
      </section>
    </div>
  );
}
