import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate } from 'react-router';
import { errorText, invoke } from '../../bridge/bridge';
import type { SelectedFile, VideoToolOptions } from '../../bridge/commands';
import { useToolJob } from '../../bridge/useToolJob';
import type { ComponentId, ToolScreenProps } from '../../catalog/types';
import { chooseOutput } from '../../shared/chooseOutput';
import { ComponentGate } from '../../shared/components/ComponentGate';
import { useComponentRequirement } from '../../shared/components/useComponentRequirement';
import { Field } from '../../shared/Field';
import { buildOutputName } from '../../shared/outputName';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import { fieldValue, firstUnreadable } from '../../shared/numberInput';
import { NumberTextInput } from '../../shared/NumberTextInput';
import { namesFfmpeg, OutputField, PickArea, RunOutcome } from './mediaParts';
import { cutTimeText, videoDefaultOutput } from './mediaRules';
import { TrimRangeSlider } from './TrimRangeSlider';

export const VIDEO_SLUGS = ['compress-video', 'convert-video', 'trim-video', 'rotate-video', 'extract-frames', 'add-subtitles'] as const;

/** The six video tools over FFmpeg: one video in, a file (or frames) out. */
export function VideoToolPage({ tool, components }: ToolScreenProps<undefined>) {
  if (!(VIDEO_SLUGS as readonly string[]).includes(tool.slug)) return <Navigate to="/video" replace />;
  return <VideoForm key={tool.slug} slug={tool.slug} needs={components} nameKey={tool.nameKey} descriptionKey={tool.descriptionKey} />;
}

type Options = Required<Omit<VideoToolOptions, 'start' | 'end'>>;

// The host takes at least a tenth of a frame per second.
const FPS_RULE = { min: 0.1 };

function VideoForm({ slug, needs, nameKey, descriptionKey }: { slug: string; needs: readonly ComponentId[]; nameKey: string; descriptionKey: string }) {
  const { t, i18n } = useTranslation();
  const job = useToolJob(slug);
  const components = useComponentRequirement(needs);
  const [file, setFile] = useState<SelectedFile | null>(null);
  const [options, setOptions] = useState<Options>({ url: '', crf: 28, format: 'mp4', degrees: 90, fps: 1, subtitle_path: '', burn_subs: true });
  const [fpsText, setFpsText] = useState('1');
  const [duration, setDuration] = useState(0);
  const [range, setRange] = useState<[number, number]>([0, 0]);
  const [probing, setProbing] = useState(false);
  const [output, setOutput] = useState('');
  const [error, setError] = useState('');
  const set = <K extends keyof Options>(key: K, value: Options[K]) => setOptions((o) => ({ ...o, [key]: value }));

  const fallback = videoDefaultOutput(slug, options.format);
  const suggestion = file ? buildOutputName(file.name, fallback) : fallback;

  const readDuration = async (path: string) => {
    setProbing(true);
    try {
      if (!(await components.ensureReady())) return;
      const seconds = Number(await invoke('probe_video_duration', { path }));
      const d = Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
      setDuration(d);
      setRange([0, d]);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setProbing(false);
    }
  };

  const pick = async () => {
    try {
      const picked = await invoke('select_video_files', {});
      if (!picked?.length) return;
      setFile(picked[0]);
      setOutput('');
      setError('');
      setDuration(0);
      setRange([0, 0]);
      job.clearResult();
      if (slug === 'trim-video') await readDuration(picked[0].path);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const pickSubtitles = async () => {
    try {
      const path = await invoke('select_subtitle_file');
      if (path) set('subtitle_path', path);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const run = async () => {
    setError('');
    job.clearResult();
    if (!file) return setError(t('video.needFile'));
    if (slug === 'add-subtitles' && !options.subtitle_path.trim()) return setError(t('video.needSubtitle'));
    if (slug === 'trim-video' && !(duration > 0 && range[1] > range[0])) return setError(t('video.needTrim'));
    const unreadable = slug === 'extract-frames' ? firstUnreadable([[t('video.fps'), options.fps]]) : null;
    if (unreadable) return setError(t('micro.errors.invalidNumber', { field: unreadable }));
    if (!(await components.ensureReady())) return;
    const path = output || (await chooseOutput(suggestion, setError));
    if (!path) return;
    setOutput(path);
    const trim = slug === 'trim-video';
    const request = {
      slug,
      input_path: file.path,
      output_path: path,
      options: {
        ...options,
        subtitle_path: options.subtitle_path.trim(),
        start: trim ? cutTimeText(range[0]) : '',
        end: trim ? cutTimeText(range[1]) : '',
      },
    };
    const rejected = await job.run('run_video_tool', { request }, path, { progress: 8, message: t('video.running') });
    if (namesFfmpeg(rejected)) await components.ensureReady();
  };

  return (
    <div className="stack media-tool-page video-tool-page">
      <ToolPageHeader backTo="/video" backLabel={t('video.backToHub')} title={t(nameKey)} lead={t(descriptionKey)} />
      <ComponentGate components={components} toolName={t(nameKey)} />
      <section className="panel stack video-tool-card">
        <PickArea title={file ? file.name : t('video.pickTitle')} hint={t('video.pickHint')} button={t('video.pickFile')} onPick={() => void pick()} />
        {slug === 'compress-video' && (
          <Field label={`${t('video.quality')} (CRF ${options.crf})`}>
            {(id) => (
              <>
                <input id={id} type="range" min={18} max={35} value={options.crf} onChange={(e) => set('crf', Number(e.target.value))} />
                <span className="form-hint">{t('video.crfHint')}</span>
              </>
            )}
          </Field>
        )}
        {slug === 'convert-video' && (
          <Field label={t('video.format')}>
            {(id) => (
              <>
                <select id={id} className="input" value={options.format} onChange={(e) => set('format', e.target.value)}>
                  {['mp4', 'webm', 'mkv', 'avi', 'gif'].map((f) => (
                    <option key={f} value={f}>
                      {f === 'webm' ? 'WebM' : f.toUpperCase()}
                    </option>
                  ))}
                </select>
              </>
            )}
          </Field>
        )}
        {slug === 'trim-video' && (
          <div className="form-field">
            <span>{t('video.trimRange')}</span>
            {probing ? (
              <span className="muted">{t('video.probingDuration')}</span>
            ) : duration > 0 ? (
              <TrimRangeSlider duration={duration} start={range[0]} end={range[1]} disabled={job.running || probing} onChange={(s, e) => setRange([s, e])} />
            ) : (
              <span className="form-hint">{t('video.trimPickHint')}</span>
            )}
          </div>
        )}
        {slug === 'rotate-video' && (
          <Field label={t('video.degrees')}>
            {(id) => (
              <>
                <select id={id} className="input" value={options.degrees} onChange={(e) => set('degrees', Number(e.target.value))}>
                  {[90, 180, 270].map((d) => (
                    <option key={d} value={d}>{`${d}°`}</option>
                  ))}
                </select>
              </>
            )}
          </Field>
        )}
        {slug === 'extract-frames' && (
          <Field label={t('video.fps')}>
            {(id) => (
              <>
                <NumberTextInput
                  id={id}
                  rule={FPS_RULE}
                  value={fpsText}
                  onChange={(text) => {
                    setFpsText(text);
                    set('fps', fieldValue(text, i18n.language, 1, FPS_RULE));
                  }}
                />
                <span className="form-hint">{t('video.framesHint')}</span>
              </>
            )}
          </Field>
        )}
        {slug === 'add-subtitles' && (
          <>
            <Field label={t('video.subtitleFile')}>
              {(id) => (
                <>
                  <div className="row">
                    <input id={id} className="input" type="text" value={options.subtitle_path} placeholder="subtitulos.srt" onChange={(e) => set('subtitle_path', e.target.value)} />
                    <button type="button" className="btn btn-secondary" onClick={() => void pickSubtitles()}>
                      {t('video.browse')}
                    </button>
                  </div>
                </>
              )}
            </Field>
            <label className="checkbox-row">
              <input type="checkbox" checked={options.burn_subs} onChange={(e) => set('burn_subs', e.target.checked)} />
              <span>{t('video.burnSubs')}</span>
            </label>
          </>
        )}
        <p className="form-hint">{t('video.ffmpegHint')}</p>
        <OutputField
          label={t('video.output')}
          browse={t('video.browse')}
          value={output}
          suggestion={suggestion}
          disabled={job.running}
          onChange={setOutput}
          onBrowse={() => void chooseOutput(suggestion, setError).then((p) => p && setOutput(p))}
        />
        <button type="button" className="btn btn-primary btn-block" disabled={job.running || probing || !components.ready} onClick={() => void run()}>
          {t('video.run')}
        </button>
        <RunOutcome job={job} error={error} running={t('video.running')} success={t('video.success')} successClass="video-tool-success" />
      </section>
    </div>
  );
}
