import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Navigate } from 'react-router';
import { invoke } from '../../bridge/bridge';
import type { TtsVoice } from '../../bridge/commands';
import { useToolJob } from '../../bridge/useToolJob';
import type { ToolScreenProps } from '../../catalog/types';
import { chooseOutput } from '../../shared/chooseOutput';
import { isComponentReady } from '../../shared/components/componentReady';
import { Field } from '../../shared/Field';
import { hostText } from '../../shared/hostText';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import { OutputField, RunOutcome } from './mediaParts';
import { preferredVoice, speechOutputName, voiceLabel } from './mediaRules';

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
  // Until the component list answers, Piper counts as there.
  const [piper, setPiper] = useState(true);

  useEffect(() => {
    let alive = true;
    const piperFound = invoke('list_components').then(
      (list) => isComponentReady((Array.isArray(list) ? list : []).find((c) => c.id === 'piper')),
      () => false,
    );
    invoke('list_tts_voices').then(
      async (list) => {
        const all = Array.isArray(list) ? list : [];
        const found = await piperFound;
        if (!alive) return;
        setVoices(all);
        setPiper(found);
        // Without Piper no Piper voice can speak: the system voice is the one that works.
        const system = all.find((v) => v.id === 'system');
        setVoice(!found && system ? system.id : preferredVoice(all, i18n.language || 'es'));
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
  const needsPiper = chosen?.engine === 'piper' && !piper;
  const hint = needsPiper
    ? t('music.ttsHintNeedsPiper')
    : chosen?.engine === 'piper'
      ? chosen.installed
        ? t('music.ttsHintPiper')
        : t('music.ttsHintDownload')
      : t('music.ttsHint');
  const busy = job.running || downloading || phase !== null;

  const run = async () => {
    setError('');
    job.clearResult();
    if (!text.trim()) return setError(t('music.needText'));
    // Refused before the save dialog: no path chosen would make this voice speak.
    if (needsPiper) return setError(t('music.ttsHintNeedsPiper'));
    const path = output || (await chooseOutput(suggestion, setError));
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
        return setError(hostText(err));
      }
      setDownloading(false);
    }
    setPhase(null);
    const request = { slug, output_path: path, options: { url: '', text: text.trim(), voice: voiceId } };
    await job.run('run_music_tool', { request }, path, { progress: 8, message: t('music.running') });
  };

  const voiceOption = (v: TtsVoice) => {
    if (v.id === 'system') return t('music.voiceSystem');
    const label = voiceLabel(v.label, t);
    if (v.engine !== 'piper') return label;
    if (!piper) return `${label} · ${t('music.voiceNeedsPiper')}`;
    return v.installed ? label : `${label} · ${t('music.voiceNeedsDownload')}`;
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
                    {voiceOption(v)}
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
          onBrowse={() => void chooseOutput(suggestion, setError).then((p) => p && setOutput(p))}
        />
        <button type="button" className="btn btn-primary btn-block" disabled={busy} onClick={() => void run()}>
          {downloading ? t('music.downloadingVoice') : t('music.generate')}
        </button>
        <RunOutcome job={shownJob} error={error} running={t('music.running')} success={t('music.success')} />
      </section>
    </div>
  );
}
