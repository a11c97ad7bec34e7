import { ExternalLink, FolderOpen } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../bridge/bridge';
import { hostText } from './hostText';

type OpenOutput = 'open_output_file' | 'open_output_folder';

/** Opens an output file, or the folder that holds it; a refusal's text goes to onError. */
export async function openOutput(cmd: OpenOutput, path: string, onError: (text: string) => void): Promise<void> {
  try {
    await invoke(cmd, { path });
  } catch (err) {
    onError(hostText(err));
  }
}

/** "Abrir archivo" and "Abrir carpeta" for a tool's first output. */
export function ResultActions({ path }: { path: string }) {
  const { t } = useTranslation();
  const [error, setError] = useState('');
  const call = async (cmd: OpenOutput) => {
    setError('');
    await openOutput(cmd, path, setError);
  };
  return (
    <div className="stack">
      <div className="row">
        <button type="button" className="btn btn-secondary" onClick={() => void call('open_output_file')}>
          <ExternalLink size={16} aria-hidden="true" />
          {t('pdf.merge.openFile')}
        </button>
        <button type="button" className="btn btn-ghost" onClick={() => void call('open_output_folder')}>
          <FolderOpen size={16} aria-hidden="true" />
          {t('pdf.merge.openFolder')}
        </button>
      </div>
      {error && <div className="alert alert--error" role="alert">{error}</div>}
    </div>
  );
}
