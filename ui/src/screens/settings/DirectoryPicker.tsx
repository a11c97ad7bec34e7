import { FolderOpen } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import i18n from '../../i18n';
import { invoke } from '../../bridge/bridge';
import { hostMessage } from '../../shared/hostMessage';

const ask = async (q: string) => !!(await Promise.resolve(window.confirm(q)));

/** Runs the folder choice: pick, validate, offer to create. Returns the folder or null; throws a message. */
export async function pickFolder(title: string): Promise<string | null> {
  const t = i18n.t.bind(i18n);
  const path = await invoke('pick_directory', { title });
  if (!path) return null;
  let check = await invoke('validate_directory', { path, requireWritable: true });
  if (!check.exists) {
    if (!(await ask(t('settings.folder.createConfirm')))) return null;
    await invoke('create_directory', { path });
    check = await invoke('validate_directory', { path, requireWritable: true });
    if (!check.exists || !check.is_dir || !check.writable) throw check.message || t('settings.folder.prepareFailed');
    return check.normalized || path;
  }
  if (!check.is_dir) throw t('settings.folder.notAFolder');
  if (!check.writable) throw check.message || t('settings.folder.notWritable');
  return check.normalized || path;
}

export function DirectoryPicker({
  label, value, onChange, title, hint, id,
}: { label: string; value: string; onChange: (v: string) => void; title?: string; hint?: string; id: string }) {
  const { t } = useTranslation();
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  const pick = async () => {
    setError('');
    setWorking(true);
    try {
      const chosen = await pickFolder(title ?? t('settings.folder.pickTitle'));
      if (chosen) onChange(chosen);
    } catch (err) {
      setError(hostMessage(err));
    } finally {
      setWorking(false);
    }
  };
  const open = async () => {
    setError('');
    try {
      await invoke('open_directory', { path: value });
    } catch (err) {
      setError(hostMessage(err));
    }
  };
  return (
    <div className="directory-picker field form-field">
      <label htmlFor={id}>{label}</label>
      <div className="directory-picker__row">
        <div id={id} className="directory-picker__path" tabIndex={0} title={value}>
          <span className="truncate">{value || t('settings.folder.none')}</span>
        </div>
        <button type="button" className="btn btn-secondary" disabled={working} onClick={() => void pick()}>
          <FolderOpen size={16} aria-hidden="true" />
          {t('settings.folder.change')}
        </button>
        <button type="button" className="btn btn-ghost" aria-label={t('settings.folder.openLabel')} title={t('settings.folder.openLabel')} disabled={!value || working} onClick={() => void open()}>
          {t('settings.folder.open')}
        </button>
      </div>
      {hint && <div className="form-field__hint form-hint">{hint}</div>}
      {error && <div className="form-field__error form-error" role="alert">{error}</div>}
    </div>
  );
}
