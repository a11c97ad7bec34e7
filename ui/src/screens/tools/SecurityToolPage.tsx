import { Eye, EyeOff } from 'lucide-react';
import { useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { ToolScreenProps } from '../../catalog/types';
import { NumberTextInput } from '../../shared/NumberTextInput';
import { ToolPageHeader } from '../../shared/ToolPageHeader';
import { QrGenerator, QrReader } from './security/QrTools';
import { SecurityResult, type SecurityToolProps } from './security/SecurityResult';
import { HASH_ALGORITHMS, hashText, type HashAlgorithm } from './security/hash';
import { generatePassword, scorePassword, type PasswordOptions } from './security/password';
import { generateUuids, uuidCount } from './security/uuid';

const TOOLS: Record<string, (p: SecurityToolProps) => React.JSX.Element> = {
  'password-generator': PasswordGenerator,
  'password-strength': PasswordStrengthTool,
  'hash-generator': HashGenerator,
  'qr-generator': QrGenerator,
  'qr-reader': QrReader,
  'uuid-generator': UuidGenerator,
};

/** The six security tools, all in the page: nothing here calls the host. */
export function SecurityToolPage({ tool }: ToolScreenProps) {
  const { t } = useTranslation();
  return (
    <div className="stack security-tool-page">
      <ToolPageHeader backTo="/security" backLabel={t('security.backToHub')} title={t(tool.nameKey)} lead={t(tool.descriptionKey)} />
      <SecurityTool key={tool.slug} slug={tool.slug} />
    </div>
  );
}

function SecurityTool({ slug }: { slug: string }) {
  const { t } = useTranslation();
  const [error, setError] = useState('');
  const Tool = TOOLS[slug];
  const fail = (code: string) => setError(t(`security.errors.${code}`, { defaultValue: code }));
  return (
    <>
      {error && <div className="alert alert--error" role="alert">{error}</div>}
      <section className="panel stack security-tool__panel">{Tool && <Tool fail={fail} clearError={() => setError('')} />}</section>
    </>
  );
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="checkbox-row">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      {label}
    </label>
  );
}

const PASSWORD_DEFAULTS: PasswordOptions = { length: '16', upper: true, lower: true, numbers: true, symbols: true, excludeAmbiguous: false };
const SET_LABELS = [
  ['upper', 'security.upper'],
  ['lower', 'security.lower'],
  ['numbers', 'security.numbers'],
  ['symbols', 'security.symbols'],
  ['excludeAmbiguous', 'security.excludeAmbiguous'],
] as const;

function PasswordGenerator({ fail, clearError }: SecurityToolProps) {
  const { t, i18n } = useTranslation();
  const [options, setOptions] = useState(PASSWORD_DEFAULTS);
  // One at once with the starting options; changing an option waits for "Generar".
  const [password, setPassword] = useState(() => {
    const made = generatePassword(PASSWORD_DEFAULTS, i18n.language);
    return 'password' in made ? made.password : '';
  });
  const generate = (from: PasswordOptions) => {
    clearError();
    const made = generatePassword(from, i18n.language);
    if ('error' in made) {
      setPassword('');
      return fail(made.error);
    }
    setPassword(made.password);
  };
  return (
    <>
      <label className="form-field">
        <span>{t('security.length')}</span>
        <NumberTextInput whole value={options.length} onChange={(length) => setOptions({ ...options, length })} />
      </label>
      <div className="security-checkboxes">
        {SET_LABELS.map(([key, label]) => (
          <Check key={key} label={t(label)} checked={options[key]} onChange={(v) => setOptions({ ...options, [key]: v })} />
        ))}
      </div>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" onClick={() => generate(options)}>{t('security.generate')}</button>
      </div>
      {password && <SecurityResult text={password} />}
    </>
  );
}

function PasswordStrengthTool({ clearError }: SecurityToolProps) {
  const { t } = useTranslation();
  const id = useId();
  const [password, setPassword] = useState('');
  const [shown, setShown] = useState(false);
  const [strength, setStrength] = useState(() => scorePassword(''));
  const rate = (p: string) => {
    clearError();
    setStrength(scorePassword(p));
  };
  return (
    <>
      <div className="form-field">
        <label htmlFor={id}>{t('security.password')}</label>
        <div className="security-password">
          {/* Masked, and kept from the spell-checker and the form memory: it is a secret. */}
          <input
            id={id}
            className="input"
            type={shown ? 'text' : 'password'}
            autoComplete="off"
            spellCheck={false}
            autoCapitalize="off"
            autoCorrect="off"
            value={password}
            placeholder={t('security.passwordPlaceholder')}
            onChange={(e) => {
              setPassword(e.target.value);
              rate(e.target.value);
            }}
          />
          <button type="button" className="btn btn-ghost" aria-pressed={shown} onClick={() => setShown(!shown)}>
            {shown ? <EyeOff size={16} aria-hidden="true" /> : <Eye size={16} aria-hidden="true" />}
            {shown ? t('security.hidePassword') : t('security.showPassword')}
          </button>
        </div>
      </div>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" onClick={() => rate(password)}>{t('security.analyze')}</button>
      </div>
      <div className="stack security-strength" aria-live="polite">
        <div className="row">
          <strong>{t(`security.strength.${strength.label}`)}</strong>
          <span className="muted">{t('security.score', { score: strength.score })}</span>
        </div>
        <div className={`security-strength-bar security-strength-bar--${strength.score}`} aria-hidden="true">
          <div className="security-strength-bar__fill" />
        </div>
        {strength.tips.length > 0 && (
          <ul className="security-tips">
            {strength.tips.map((tip) => (
              <li key={tip}>{t(`security.tips.${tip}`)}</li>
            ))}
          </ul>
        )}
      </div>
    </>
  );
}

function HashGenerator({ fail, clearError }: SecurityToolProps) {
  const { t } = useTranslation();
  // The text stays in the field alone and is read on the press: a pasted file
  // of many megabytes would otherwise be copied out of the field and compared
  // on every render.
  const field = useRef<HTMLTextAreaElement>(null);
  const [algorithm, setAlgorithm] = useState<HashAlgorithm>('sha256');
  const [digest, setDigest] = useState('');
  // The last digest stays until the new one replaces it: a screen change while
  // the digest runs would have the engine lay out and paint the field again.
  // Only the latest press or switch may show its digest.
  const runs = useRef(0);
  const run = async (chosen: HashAlgorithm = algorithm) => {
    clearError();
    const mine = ++runs.current;
    try {
      const text = await hashText(field.current?.value ?? '', chosen);
      if (mine === runs.current) setDigest(text);
    } catch {
      if (mine !== runs.current) return;
      setDigest('');
      fail('hashFailed');
    }
  };
  // A digest under another algorithm's name would be wrong: a shown one is made again.
  const choose = (next: HashAlgorithm) => {
    setAlgorithm(next);
    if (digest) void run(next);
  };
  return (
    <>
      <label className="form-field">
        <span>{t('security.text')}</span>
        <textarea ref={field} className="input" rows={5} defaultValue="" placeholder={t('security.textPlaceholder')} />
      </label>
      <label className="form-field">
        <span>{t('security.algorithm')}</span>
        <select className="select" value={algorithm} onChange={(e) => choose(e.target.value as HashAlgorithm)}>
          {HASH_ALGORITHMS.map(([value, label]) => (
            <option key={value} value={value}>{label}</option>
          ))}
        </select>
      </label>
      <div className="form-actions">
        <button type="button" className="btn btn-primary" onClick={() => void run()}>{t('security.hash')}</button>
      </div>
      {digest && <SecurityResult text={digest} />}
    </>
  );
}

function UuidGenerator({ clearError }: SecurityToolProps) {
  const { t, i18n } = useTranslation();
  const [count, setCount] = useState('5');
  const [uuids, setUuids] = useState<string[]>(() => generateUuids(5));
  return (
    <>
      <label className="form-field">
        <span>{t('security.count')}</span>
        <NumberTextInput whole value={count} onChange={setCount} />
      </label>
      <div className="form-actions">
        <button
          type="button"
          className="btn btn-primary"
          onClick={() => {
            clearError();
            setUuids(generateUuids(uuidCount(count, i18n.language)));
          }}
        >
          {t('security.generate')}
        </button>
      </div>
      <SecurityResult text={uuids.join('\n')} />
    </>
  );
}
