import { describe, expect, it } from 'vitest';
import es from './es.json';
import en from './en.json';
import i18n, { applyLanguage } from './index';

type Tree = { [k: string]: string | Tree };
function flatten(tree: Tree, prefix = ''): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (typeof v === 'string') out[key] = v;
    else Object.assign(out, flatten(v, key));
  }
  return out;
}
const flatEs = flatten(es as Tree);
const flatEn = flatten(en as Tree);
const MARKED: [string, string[]][] = [
    ['count', ['pdf.heroEyebrow', 'pdf.toolNeedFiles', 'pdf.editor.pendingEdits', 'pdf.merge.summaryFiles', 'components.readyCount', 'music.heroEyebrow', 'images.heroEyebrow', 'video.heroEyebrow', 'text.issues', 'text.heroEyebrow', 'web.heroEyebrow', 'security.heroEyebrow', 'micro.heroEyebrow', 'cv.templateCount', 'aiTools.heroEyebrow', 'commerce.heroEyebrow', 'pdf.pagePicker.someThumbnails_other']],
    ['name', ['pdf.outputHint', 'pdf.outputChosen', 'pdf.merge.outputExists', 'cv.defaultTitle', 'app.hostTexts.editPdf']],
    ['page', ['pdf.pagePicker.page', 'pdf.pagePicker.remove', 'pdf.pagePicker.restore', 'pdf.pageRotate.spin']],
    ['count,total', ['pdf.pagePicker.summaryDelete', 'pdf.pageRotate.summaryChanged']],
    ['total', ['pdf.pageReorder.summary', 'pdf.pageReorder.summaryChanged', 'pdf.pageRotate.summary']],
    ['page,slot', ['pdf.pageReorder.slot']],
    ['degrees,page', ['pdf.pageRotate.pageAngle']],
    ['after,before,pct,saved', ['pdf.sizeReduced']],
    ['after,before', ['pdf.sizeGrew', 'pdf.sizeSame']],
    ['exts', ['pdf.upload.pdf.hint', 'pdf.upload.images.hint', 'pdf.upload.office.hint', 'pdf.upload.html.hint', 'pdf.upload.pdfPair.hint']],
    ['v', ['components.version']],
    ['size', ['components.size', 'app.downloadsPanel.of']],
    ['tool', ['components.requiredTitle']],
    ['components', ['components.toolBlocked', 'components.blockedNotice']],
    ['pct', ['app.update.downloading', 'settings.updates.downloading']],
    ['version', ['app.update.mandatory', 'app.update.available', 'settings.updates.available', 'settings.updates.mandatory']],
    ['channel,version', ['settings.updates.installed']],
    ['path', ['components.installedPath', 'components.customPath', 'settings.downloadsDefaultHintPath']],
    ['reason', ['components.installError']],
    ['chars', ['pdf.editor.helveticaChars']],
    ['score', ['web.score', 'security.score']],
    ['date,rate', ['micro.rateInfo']],
    ['day', ['micro.bornOn']],
    ['date,days', ['micro.nextBirthday']],
    ['days,months,total,years', ['micro.ageSummary']],
    ['days,months,weeks', ['micro.dateDiffSummary']],
    ['a,b,r', ['micro.pctResult.percentOf', 'micro.pctResult.whatPercent', 'micro.pctResult.change', 'micro.pctResult.addPct', 'micro.pctResult.subPct']],
    ['field', ['micro.errors.invalidNumber']],
    ['code', ['micro.errors.noRate']],
    ['count', ['app.shutdown.count_one', 'app.shutdown.count_other', 'app.shutdown.more_one', 'app.shutdown.more_other']],
    ['detail,name', ['app.hostTexts.pdfOpen']],
    ['tool', ['app.hostTexts.running']],
    ['seconds,tool', ['app.hostTexts.tookTooLong']],
    ['reason', ['pdf.pagePicker.thumbnailsFailed']],
    ['word', ['text.grammar.repeated']],
    ['words', ['text.grammar.long']],
    ['date', ['cv.updatedAt']],
    ['percent', ['video.download.downloading']],
    ['count', ['video.download.startEntries_one', 'video.download.startEntries_other', 'video.download.someFailed', 'video.download.batchFailed', 'video.download.playlist.all', 'video.download.playlist.atMost']],
    ['done,total', ['video.download.batchDone']],
    ['selected,total', ['video.download.playlist.selected']],
    ['count,total', ['video.download.playlist.firstOf']],
    ['n', ['cv.itemExperience', 'cv.itemEducation', 'cv.itemSkill', 'cv.itemLanguage', 'cv.itemCertification', 'cv.itemProject']],
  ];

const marks = (s: string) => [...new Set([...s.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]))].sort();

describe('dictionaries', () => {
  it('have the same keys, grouped in their families', () => {
    expect(Object.keys(flatEs).sort()).toEqual(Object.keys(flatEn).sort());
    const families = new Set(Object.keys(flatEs).map((k) => k.split('.')[0]));
    expect([...families].sort()).toEqual(
      ['app', 'categories', 'home', 'pdf', 'settings', 'components', 'ai', 'music', 'images', 'video', 'text', 'web',
       'security', 'micro', 'cv', 'aiTools', 'commerce'].sort(),
    );
  });

  it('have no empty text', () => {
    for (const [k, v] of [...Object.entries(flatEs), ...Object.entries(flatEn)]) expect(v.trim(), k).not.toBe('');
  });

  it('carry the same interpolation marks in both languages', () => {
    for (const k of Object.keys(flatEs)) expect(marks(flatEn[k]), k).toEqual(marks(flatEs[k]));
  });

  it.each(MARKED)('keys taking %s', (values, keys) => {
    for (const k of keys) expect(marks(flatEs[k]), k).toEqual(values.split(','));
  });

  it('are the only texts with marks', () => {
    const withMarks = Object.keys(flatEs).filter((k) => marks(flatEs[k]).length > 0);
    expect(withMarks.sort()).toEqual(MARKED.flatMap(([, keys]) => keys).sort());
  });

  it.each([
    ['app.name', 'Lumanto', 'Lumanto'],
    ['app.settings', 'Configuración', 'Settings'],
    ['app.home', 'Inicio', 'Home'],
    ['app.toggleSidebar', 'Alternar barra lateral', 'Toggle sidebar'],
    ['categories.texto', 'Texto y productividad', 'Text & productivity'],
    ['categories.commerce', 'Kit de comercio con IA', 'AI commerce toolkit'],
    ['categories.short.commerce', 'Comercio IA', 'AI commerce'],
    ['categories.webSeo', 'Web y SEO', 'Web & SEO'],
  ])('shell text %s', (key, esText, enText) => {
    expect([flatEs[key], flatEn[key]]).toEqual([esText, enText]);
  });

  it('give short names equal to the full ones except commerce', () => {
    for (const k of Object.keys(flatEs).filter((k) => k.startsWith('categories.short.') && !k.endsWith('.commerce'))) {
      const full = k.replace('.short', '');
      expect(flatEs[k]).toBe(flatEs[full]);
      expect(flatEn[k]).toBe(flatEn[full]);
    }
  });

  it('name the Linux things, never Windows or its programs', () => {
    for (const [k, v] of [...Object.entries(flatEs), ...Object.entries(flatEn)]) expect(v, k).not.toMatch(/windows|\.exe\b/i);
  });

  it('keep the two-line sitemap hint', () => {
    expect(flatEs['web.sourceUrlsHint'].split('\n')).toHaveLength(2);
  });
});

describe('i18n set-up', () => {
  it('starts in Spanish, interpolates without escaping and falls back to the key', async () => {
    expect(i18n.language).toBe('es');
    expect(i18n.t('components.readyCount', { count: 3 })).toBe('3 listos');
    expect(i18n.t('pdf.outputChosen', { name: '<a&b>.pdf' })).toBe('Se guardará como: <a&b>.pdf');
    expect(i18n.t('no.such.key')).toBe('no.such.key');
    expect(i18n.t('no.such.key', { defaultValue: 'verifying' })).toBe('verifying');
    await i18n.changeLanguage('en');
    expect(i18n.t('components.readyCount', { count: 3 })).toBe('3 ready');
    await i18n.changeLanguage('es');
  });

  it('marks the page with the language it shows', async () => {
    const seen = [document.documentElement.lang];
    await i18n.changeLanguage('en');
    seen.push(document.documentElement.lang);
    applyLanguage('fr');
    await Promise.resolve();
    seen.push(document.documentElement.lang);
    expect(seen).toEqual(['es', 'en', 'es']);
  });
});
