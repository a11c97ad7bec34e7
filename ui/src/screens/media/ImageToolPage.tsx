import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate } from 'react-router';
import { errorText, invoke } from '../../bridge/bridge';
import type { ImageToolOptions, SelectedFile } from '../../bridge/commands';
import { useToolJob } from '../../bridge/useToolJob';
import type { ComponentId, ToolScreenProps } from '../../catalog/types';
import { chooseOutput } from '../../shared/chooseOutput';
import { ComponentGate } from '../../shared/components/ComponentGate';
import { useComponentRequirement } from '../../shared/components/useComponentRequirement';
import { Field } from '../../shared/Field';
import { buildOutputName } from '../../shared/outputName';
import { fieldValue, firstUnreadable } from '../../shared/numberInput';
import { NumberTextInput } from '../../shared/NumberTextInput';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import { namesFfmpeg, OutputField, PickArea, RunOutcome } from './mediaParts';
import { imageDefaultOutput } from './mediaRules';

export const IMAGE_SLUGS = ['compress-image', 'convert-image', 'heic-to-jpg', 'upscale-image', 'resize-image'] as const;

/** The five image tools: one picture in, one out. */
export function ImageToolPage({ tool, components }: ToolScreenProps<undefined>) {
  if (!(IMAGE_SLUGS as readonly string[]).includes(tool.slug)) return <Navigate to="/images" replace />;
  return <ImageForm key={tool.slug} slug={tool.slug} needs={components} nameKey={tool.nameKey} descriptionKey={tool.descriptionKey} />;
}

const NO_NEEDS: readonly ComponentId[] = [];

// Pixels: whole and at least one; an empty field asks for nothing (0).
const PIXELS = { whole: true, min: 1 };

// Only the JPEG encoder takes a quality: PNG, GIF and WebP (lossless) ignore it.
const takesQuality = (slug: string, format: string) => slug === 'compress-image' || slug === 'heic-to-jpg' || (slug === 'convert-image' && format === 'jpg');

function ImageForm({ slug, needs, nameKey, descriptionKey }: { slug: string; needs: readonly ComponentId[]; nameKey: string; descriptionKey: string }) {
  const { t, i18n } = useTranslation();
  const job = useToolJob(slug);
  const components = useComponentRequirement(slug === 'heic-to-jpg' ? needs : NO_NEEDS);
  const [file, setFile] = useState<SelectedFile | null>(null);
  const [options, setOptions] = useState<Required<ImageToolOptions>>({
    format: 'jpg',
    quality: 80,
    width: slug === 'resize-image' ? 1280 : 0,
    height: 0,
    keep_aspect: true,
    scale: 2,
  });
  // The sizes as typed, read by the interface language ("1.280" is 1280 in Spanish).
  const [sizeText, setSizeText] = useState({ width: slug === 'resize-image' ? '1280' : '', height: '' });
  const [output, setOutput] = useState('');
  const [error, setError] = useState('');
  const set = <K extends keyof ImageToolOptions>(key: K, value: Required<ImageToolOptions>[K]) => setOptions((o) => ({ ...o, [key]: value }));

  const typeSize = (key: 'width' | 'height', text: string) => {
    setSizeText((typed) => ({ ...typed, [key]: text }));
    set(key, fieldValue(text, i18n.language, 0, PIXELS));
  };

  const fallback = imageDefaultOutput(slug, options.format);
  const suggestion = file ? buildOutputName(file.name, fallback) : fallback;

  // The width starts at the picture's own; a header that can't be read leaves the fields as they are.
  const startAtOwnSize = async (path: string) => {
    try {
      const size = await invoke('read_image_size', { path });
      if (!(Number.isInteger(size?.width) && size.width > 0)) return;
      setSizeText({ width: String(size.width), height: '' });
      setOptions((o) => ({ ...o, width: size.width, height: 0 }));
    } catch {
      // The run reads the picture again and says what is wrong with it.
    }
  };

  const pick = async () => {
    try {
      const picked = await invoke('select_image_files', {});
      if (!picked?.length) return;
      setFile(picked[0]);
      setOutput('');
      setError('');
      job.clearResult();
      if (slug === 'resize-image') void startAtOwnSize(picked[0].path);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const run = async () => {
    setError('');
    job.clearResult();
    if (!file) return setError(t('images.needFile'));
    const unreadable = slug === 'resize-image' ? firstUnreadable([[t('images.width'), options.width], [t('images.height'), options.height]]) : null;
    if (unreadable) return setError(t('micro.errors.invalidNumber', { field: unreadable }));
    if (!(await components.ensureReady())) return;
    const path = output || (await chooseOutput(suggestion, setError));
    if (!path) return;
    setOutput(path);
    const sent = slug === 'resize-image' ? options : { ...options, width: 0, height: 0 };
    const request = { slug, input_path: file.path, output_path: path, options: sent };
    const rejected = await job.run('run_image_tool', { request }, path, { progress: 10, message: t('images.running') });
    if (namesFfmpeg(rejected)) await components.ensureReady();
  };

  return (
    <div className="stack media-tool-page image-tool-page">
      <ToolPageHeader backTo="/images" backLabel={t('images.backToHub')} title={t(nameKey)} lead={t(descriptionKey)} />
      <ComponentGate components={components} toolName={t(nameKey)} />
      <section className="panel stack image-tool-card">
        <PickArea title={file ? file.name : t('images.pickTitle')} hint={t('images.pickHint')} button={t('images.pickFile')} onPick={() => void pick()} />
        {slug === 'convert-image' && (
          <Field label={t('images.format')}>
            {(id) => (
              <>
                <select id={id} className="input" value={options.format} onChange={(e) => set('format', e.target.value)}>
                  {['jpg', 'png', 'webp', 'gif'].map((f) => (
                    <option key={f} value={f}>
                      {f === 'webp' ? 'WebP' : f.toUpperCase()}
                    </option>
                  ))}
                </select>
              </>
            )}
          </Field>
        )}
        {takesQuality(slug, options.format) && (
          <Field label={`${t('images.quality')} (${options.quality})`}>
            {(id) => (
              <>
                <input id={id} type="range" min={10} max={100} value={options.quality} onChange={(e) => set('quality', Number(e.target.value))} />
              </>
            )}
          </Field>
        )}
        {slug === 'resize-image' && (
          <>
            <div className="row">
              <Field label={t('images.width')}>
                {(id) => (
                  <>
                    <NumberTextInput id={id} whole rule={PIXELS} value={sizeText.width} onChange={(text) => typeSize('width', text)} />
                  </>
                )}
              </Field>
              <Field label={t('images.height')}>
                {(id) => (
                  <>
                    <NumberTextInput id={id} whole rule={PIXELS} value={sizeText.height} onChange={(text) => typeSize('height', text)} />
                  </>
                )}
              </Field>
            </div>
            <label className="checkbox-row">
              <input type="checkbox" checked={options.keep_aspect} onChange={(e) => set('keep_aspect', e.target.checked)} />
              <span>{t('images.keepAspect')}</span>
            </label>
          </>
        )}
        {slug === 'upscale-image' && (
          <Field label={t('images.scale')}>
            {(id) => (
              <>
                <select id={id} className="input" value={options.scale} onChange={(e) => set('scale', Number(e.target.value))}>
                  <option value={2}>2x</option>
                  <option value={3}>3x</option>
                </select>
                <span className="form-hint">{t('images.upscaleHint')}</span>
              </>
            )}
          </Field>
        )}
        {slug === 'heic-to-jpg' && <p className="form-hint">{t('images.heicHint')}</p>}
        <OutputField
          label={t('images.output')}
          browse={t('images.browse')}
          value={output}
          suggestion={suggestion}
          disabled={job.running}
          onChange={setOutput}
          onBrowse={() => void chooseOutput(suggestion, setError).then((p) => p && setOutput(p))}
        />
        <button type="button" className="btn btn-primary btn-block" disabled={job.running || !components.ready} onClick={() => void run()}>
          {t('images.run')}
        </button>
        <RunOutcome job={job} error={error} running={t('images.running')} success={t('images.success')} />
      </section>
    </div>
  );
}
