import { Upload } from 'lucide-react';
import { useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { NumberTextInput } from '../../../shared/NumberTextInput';
import { SecurityResult, type SecurityToolProps } from './SecurityResult';
import { makeQrPng, qrSize, readQrImage } from './qr';

/** The QR generator's starting text: the product's own address. */
export const PRODUCT_WEB_ADDRESS = 'https://lumanto.app';
export const QR_FILE_NAME = 'codigo-qr.png';

export function QrGenerator({ fail, clearError }: SecurityToolProps) {
  const { t, i18n } = useTranslation();
  const [text, setText] = useState(PRODUCT_WEB_ADDRESS);
  const [size, setSize] = useState('256');
  const [image, setImage] = useState('');
  const run = async () => {
    clearError();
    setImage('');
    const made = await makeQrPng(text, qrSize(size, i18n.language));
    if ('error' in made) return fail(made.error);
    setImage(made.value);
  };
  return (
    <>
      <label className="form-field">
        <span>{t('security.qrText')}</span>
        <textarea className="input" rows={3} value={text} placeholder="https://…" onChange={(e) => setText(e.target.value)} />
      </label>
      <label className="form-field">
        <span>{t('security.qrSize')}</span>
        <NumberTextInput whole value={size} onChange={setSize} />
      </label>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" onClick={() => void run()}>{t('security.generateQr')}</button>
      </div>
      {image && (
        <div className="stack security-qr-preview">
          <img src={image} alt={t('security.qrPreview')} />
          <a className="btn btn-secondary" href={image} download={QR_FILE_NAME}>{t('security.downloadQr')}</a>
        </div>
      )}
    </>
  );
}

export function QrReader({ fail, clearError }: SecurityToolProps) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  const [name, setName] = useState('');
  const [decoded, setDecoded] = useState('');
  const [over, setOver] = useState(false);
  // Only the newest file's answer is shown.
  const latest = useRef(0);

  const read = async (file: File | undefined) => {
    if (!file) return;
    const turn = ++latest.current;
    clearError();
    setName(file.name);
    setDecoded('');
    const outcome = await readQrImage(file);
    if (turn !== latest.current) return;
    if ('error' in outcome) return fail(outcome.error);
    setDecoded(outcome.value);
  };
  const open = () => input.current?.click();
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    open();
  };
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setOver(false);
    void read(e.dataTransfer.files[0]);
  };

  return (
    <>
      <span className="form-field__label">{t('security.qrImage')}</span>
      <div
        className={`dropzone stack${over ? ' dropzone--active' : ''}`}
        role="group"
        tabIndex={0}
        aria-label={t('security.qrImage')}
        onKeyDown={onKey}
        onDragOver={(e) => {
          e.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={onDrop}
      >
        <Upload size={28} aria-hidden="true" />
        <strong>{name || t('security.qrPickTitle')}</strong>
        <span className="muted">{t('security.qrPickHint')}</span>
        <button type="button" className="btn btn-secondary" tabIndex={-1} onClick={open}>{t('security.qrPickFile')}</button>
        <input
          ref={input}
          type="file"
          accept="image/*"
          hidden
          onChange={(e) => {
            const file = e.target.files?.[0];
            // Cleared, so that picking the same file again reads it again.
            e.target.value = '';
            void read(file);
          }}
        />
      </div>
      {decoded && <SecurityResult text={decoded} />}
    </>
  );
}
