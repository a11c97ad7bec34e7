import { KeyRound } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useSearchParams } from 'react-router';
import { invoke } from '../../bridge/bridge';
import { hostMessage } from '../../shared/hostMessage';
import { applyLanguage } from '../../i18n';
import { useSessionEmail } from '../../bridge/session';
import { ChangePasswordDialog } from '../../shared/account/ChangePasswordDialog';
import { AiKeySection } from './AiKeySection';
import { ComponentsSection } from './ComponentsSection';
import { DirectoryPicker } from './DirectoryPicker';
import { FeedbackSection } from './FeedbackSection';
import { saveSettings } from './saveSettings';
import type { AppSettings } from '../../bridge/commands';
import { UpdatesSection } from './UpdatesSection';

export const SECTIONS: [string, string][] = [
  ['general', 'settings.sectionGeneral'],
  ['files', 'settings.sectionFiles'],
  ['components', 'settings.sectionComponents'],
  ['ai', 'settings.sectionAi'],
  ['feedback', 'settings.sectionFeedback'],
  ['downloads', 'settings.sectionDownloads'],
  ['app', 'settings.sectionAbout'],
];

const alertUser = (text: string) => window.alert(text);

export function SettingsPage() {
  const { t } = useTranslation();
  const [params, setParams] = useSearchParams();
  const requested = params.get('section') ?? '';
  const section = SECTIONS.some(([id]) => id === requested) ? requested : 'general';
  const [record, setRecord] = useState<AppSettings | null>(null);
  const [version, setVersion] = useState('1.0.0');
  const [saved, setSaved] = useState(false);
  const [destination, setDestination] = useState('');
  const [systemDownloads, setSystemDownloads] = useState('');
  const [passwordOpen, setPasswordOpen] = useState(false);
  const [includeMetadata, setIncludeMetadata] = useState(true);
  const [openOnFinish, setOpenOnFinish] = useState(false);
  const [saving, setSaving] = useState(false);
  const [storedFolder, setStoredFolder] = useState('');
  const email = useSessionEmail() ?? '';
  const savedTimer = useRef(0);

  useEffect(() => {
    let alive = true;
    Promise.all([invoke('get_settings'), invoke('get_app_version')]).then(
      ([s, v]) => {
        if (!alive) return;
        setRecord(s);
        setStoredFolder(s?.output_folder ?? '');
        if (v) setVersion(v);
      },
      () => {},
    );
    return () => {
      alive = false;
      window.clearTimeout(savedTimer.current);
    };
  }, []);

  const outputFolder = record?.output_folder;
  useEffect(() => {
    if (outputFolder === undefined) return;
    Promise.all([invoke('get_download_destination'), invoke('get_system_downloads_directory')]).then(
      ([d, s]) => {
        setDestination(d ?? '');
        setSystemDownloads(s ?? '');
      },
      () => {},
    );
  }, [outputFolder]);

  if (!record) return <p className="muted">…</p>;

  const edit = (patch: Partial<AppSettings>) => setRecord({ ...record, ...patch });
  const save = async () => {
    if (saving) return;
    setSaving(true);
    try {
      const result = await saveSettings(record);
      if (!result.ok) return alertUser(result.message);
      setRecord(result.saved);
      setStoredFolder(result.saved.output_folder ?? '');
      applyLanguage(result.saved.language);
      setSaved(true);
      window.clearTimeout(savedTimer.current);
      savedTimer.current = window.setTimeout(() => setSaved(false), 2000);
    } catch (err) {
      alertUser(hostMessage(err));
    } finally {
      setSaving(false);
    }
  };
  const saveRow = (
    <>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" disabled={saving} onClick={() => void save()}>{t('app.save')}</button>
      </div>
      {saved && <div className="alert alert--success" role="status">{t('app.saved')}</div>}
    </>
  );
  const chooseSection = (id: string) => setParams({ section: id }, { replace: true });
  const folder = record.output_folder ?? '';
  const downloadsHint = folder.trim()
    ? t('settings.downloadsConcurrencyHint')
    : systemDownloads
      ? t('settings.downloadsDefaultHintPath', { path: systemDownloads })
      : t('settings.downloadsDefaultHint');

  return (
    <div className="stack settings-page">
      <header className="page-header">
        <h1>{t('settings.title')}</h1>
        <p>{t('settings.subtitle')}</p>
      </header>
      <div className="settings-shell">
        <nav className="settings-nav" aria-label={t('settings.title')}>
          {SECTIONS.map(([id, key]) => (
            <button key={id} type="button" className={`settings-nav__item${id === section ? ' is-active' : ''}`} onClick={() => chooseSection(id)}>
              {t(key)}
            </button>
          ))}
        </nav>
        <div className="settings-content panel stack" data-section={section}>
          {section === 'general' && (
            <>
              <h2>{t('settings.sectionGeneral')}</h2>
              <div className="settings-account stack">
                <div className="row">
                  <div className="stack" style={{ flex: 1 }}>
                    <h3>{t('settings.accountTitle')}</h3>
                    <p className="muted">{t('settings.accountHint')}</p>
                  </div>
                  <button type="button" className="btn btn-secondary" onClick={() => setPasswordOpen(true)}>
                    <KeyRound size={16} aria-hidden="true" />
                    {t('settings.changePassword')}
                  </button>
                </div>
                <dl className="settings-account__summary">
                  <dt>{t('settings.accountEmail')}</dt>
                  <dd title={email || undefined}>{email || '—'}</dd>
                </dl>
              </div>
              <div className="form-field">
                <label htmlFor="settings-language">{t('settings.language')}</label>
                <select id="settings-language" value={record.language} onChange={(e) => edit({ language: e.target.value })}>
                  <option value="es">Español</option>
                  <option value="en">English</option>
                </select>
              </div>
              <label className="row">
                <input type="checkbox" checked={!!record.start_with_windows} onChange={(e) => edit({ start_with_windows: e.target.checked })} />
                {t('settings.startWithWindows')}
              </label>
              <span className="muted">{t('settings.startWithWindowsHint')}</span>
              {saveRow}
            </>
          )}
          {section === 'files' && (
            <>
              <h2>{t('settings.sectionFiles')}</h2>
              <DirectoryPicker id="settings-output" label={t('settings.outputFolder')} value={folder} onChange={(v) => edit({ output_folder: v })} title={t('settings.pickOutputFolder')} />
              {saveRow}
            </>
          )}
          {section === 'components' && <ComponentsSection />}
          {section === 'ai' && <AiKeySection />}
          {section === 'feedback' && <FeedbackSection />}
          {section === 'downloads' && (
            <>
              <h2>{t('settings.sectionDownloads')}</h2>
              <p>{t('settings.downloadsLead')}</p>
              <DirectoryPicker
                id="settings-downloads"
                label={t('settings.outputFolder')}
                value={folder || (storedFolder.trim() ? systemDownloads : destination)}
                onChange={(v) => edit({ output_folder: v })}
                title={t('settings.pickOutputFolder')}
                hint={downloadsHint}
              />
              <div>
                <button type="button" className="btn btn-ghost" onClick={() => edit({ output_folder: '' })}>{t('settings.restoreDefault')}</button>
              </div>
              <label className="row"><input type="checkbox" checked={includeMetadata} onChange={(e) => setIncludeMetadata(e.target.checked)} />{t('settings.downloadsIncludeMetadata')}</label>
              <label className="row"><input type="checkbox" checked={openOnFinish} onChange={(e) => setOpenOnFinish(e.target.checked)} />{t('settings.downloadsOpenOnFinish')}</label>
              <span className="muted" style={{ fontSize: 12 }}>{t('settings.downloadsPrefsLocalNote')}</span>
              {saveRow}
            </>
          )}
          {section === 'app' && (
            <>
              <h2>{t('settings.sectionAbout')}</h2>
              <p>{`${t('app.version')}: ${version}`}</p>
              <UpdatesSection version={version} />
              <div className="row">
                <button type="button" className="btn btn-secondary" onClick={() => void invoke('open_logs_folder').catch((e) => alertUser(hostMessage(e)))}>{t('app.openLogs')}</button>
                <button type="button" className="btn btn-secondary" onClick={() => void invoke('open_data_folder').catch((e) => alertUser(hostMessage(e)))}>{t('app.openData')}</button>
              </div>
            </>
          )}
        </div>
      </div>
      {passwordOpen && <ChangePasswordDialog email={email} onClose={() => setPasswordOpen(false)} />}
    </div>
  );
}
