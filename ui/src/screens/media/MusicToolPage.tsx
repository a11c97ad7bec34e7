import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate } from 'react-router';
import { errorText, invoke } from '../../bridge/bridge';
import type { TtsVoice } from '../../bridge/commands';
import { useToolJob } from '../../bridge/useToolJob';
import type { ToolScreenProps } from '../../catalog/types';
import { Field } from '../../shared/Field';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import { askOutputPath, OutputField, RunOutcome } from './mediaParts';
import { preferredVoice, speechOutputName } from './mediaRules';

/** Text to speech: a text, a voice (downloaded first when it is a Piper voice not installed yet), a WAV. */
export function MusicToolPage({ tool }: ToolScreenProps<undefined>) {
  if (tool.slug !== 'text-to-speech') return <Navigate to="/music" replace />;
  return <SpeechForm nameKey={tool.nameKey} descriptionKey={tool.descriptionKey} />;
}

function SpeechForm({ nameKey, descriptionKey }: { nameKey: string; descriptionKey: string }) {
  const { t, i18n } = useTranslation();
  const slug = 'text-to-speech';
  const job = useToolJob(slug);
  const [text, setText] = useState('');
  const [voices, setVoices] = useState<TtsVoice[]>([]);
  const [voice, setVoice] = useState('es_ES-davefx-medium');
  const [output, setOutput] = useState('');
  const [error, setError] = useState('');
  const [downloading, setDownloading] = useState(false);
  const [phase, setPhase] = useState<{ progress: number; message: string } | null>(null);

  useEffect(() => {
    let alive = true;
    invoke('list_tts_voices').then(
      (list) => {
        if (!alive) return;
        const all = Array.isArray(list) ? list : [];
        setVoices(all);
        setVoice(preferredVoice(all, i18n.language || 'es'));
      },
      () => {
        if (!alive) return;
        setVoices([{ id: 'system', label: t('music.voiceSystem'), language: 'system', quality: 'system', installed: true, model_path: null, engine: 'sapi' }]);
        setVoice('system');
      },
    );
    return () => {
      alive = false;
    };
    // The list is read once, when the page opens.
  }, []);

  const suggestion = speechOutputName(text);
  const chosen = voices.find((v) => v.id === voice);
  const hint = chosen?.engine === 'piper' ? (chosen.installed ? t('music.ttsHintPiper') : t('music.ttsHintDownload')) : t('music.ttsHint');
  const busy = job.running || downloading || phase !== null;

  const run = async () => {
    setError('');
    job.clearResult();
    if (!text.trim()) return setError(t('music.needText'));
    const path = output || (await askOutputPath(suggestion, setError));
    if (!path) return;
    setOutput(path);
    const voiceId = voice || 'system';
    if (voiceId !== 'system' && chosen && chosen.engine === 'piper' && !chosen.installed) {
      setDownloading(true);
      setPhase({ progress: 15, message: t('music.downloadingVoice') });
      try {
        await invoke('ensure_tts_voice', { voiceId });
        const list = await invoke('list_tts_voices');
        if (Array.isArray(list)) setVoices(list);
      } catch (err) {
        setDownloading(false);
        setPhase(null);
        return setError(errorText(err));
      }
      setDownloading(false);
    }
    setPhase(null);
    const request = { slug, output_path: path, options: { url: '', text: text.trim(), voice: voiceId } };
    await job.run('run_music_tool', { request }, path, { progress: 8, message: t('music.running') });
  };

  const shownJob = phase ? { ...job, running: true, progress: phase.progress, message: phase.message } : job;

  return (
    <div className="stack media-tool-page">
      <ToolPageHeader backTo="/music" backLabel={t('music.backToHub')} title={t(nameKey)} lead={t(descriptionKey)} />
      <section className="panel stack">
        <Field label={t('music.textLabel')}>
          {(id) => (
            <>
              <textarea id={id} className="input" rows={8} value={text} placeholder={t('music.textPlaceholder')} disabled={job.running} onChange={(e) => setText(e.target.value)} />
            </>
          )}
        </Field>
        <Field label={t('music.voiceLabel')}>
          {(id) => (
            <>
              <select id={id} className="input" value={voice} disabled={busy} onChange={(e) => setVoice(e.target.value)}>
                {voices.map((v) => (
                  <option key={v.id} value={v.id}>
                    {v.engine === 'piper' && !v.installed ? `${v.label} · ${t('music.voiceNeedsDownload')}` : v.id === 'system' ? t('music.voiceSystem') : v.label}
                  </option>
                ))}
              </select>
              <span className="form-hint">{hint}</span>
            </>
          )}
        </Field>
        <OutputField
          label={t('music.output')}
          browse={t('music.browse')}
          value={output}
          suggestion={suggestion}
          disabled={job.running}
          onChange={setOutput}
          onBrowse={() => void askOutputPath(suggestion, setError).then((p) => p && setOutput(p))}
        />
        <button type="button" className="btn btn-primary btn-block" disabled={busy} onClick={() => void run()}>
          {downloading ? t('music.downloadingVoice') : t('music.generate')}
        </button>
        <RunOutcome job={shownJob} error={error} running={t('music.running')} success={t('music.success')} />
      </section>
    </div>
  );
}
