// The studio's editing panels: templates and accent, the profile with its
// photo, and the six lists of items.
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { isCvPhotoFile, isLocalCvPhoto, makeCvItemId, resizeCvPhoto, type CvContent, type CvItem, type CvPersonal } from './cvModel';
import { TemplateThumb } from './CvHubPage';
import { useCvPhoto } from './useCvPhoto';
import { CV_TEMPLATES } from './templates';

const HEX6 = /^#[0-9a-fA-F]{6}$/;

export function CvTemplatePicker({
  slug,
  content,
  accent,
  onAccent,
  onPick,
}: {
  slug: string;
  content: CvContent;
  accent: string;
  onAccent: (color: string) => void;
  onPick: (slug: string) => void;
}) {
  const { t } = useTranslation();
  const own = typeof content.customAccent === 'string' ? content.customAccent : accent;
  const value = HEX6.test(own) ? own : '#4f46e5';
  return (
    <div className="stack">
      <label className="form-field">
        <span>{t('cv.accentColor')}</span>
        <input type="color" className="cv-color" value={value} onChange={(e) => onAccent(e.target.value)} />
      </label>
      <div className="cv-picker-grid">
        {CV_TEMPLATES.map((tpl) => (
          <button
            type="button"
            key={tpl.slug}
            className={`cv-picker-card${tpl.slug === slug ? ' is-selected' : ''}`}
            aria-pressed={tpl.slug === slug}
            onClick={() => onPick(tpl.slug)}
          >
            <span className="cv-picker-card__strip" style={{ background: tpl.previewColor }} />
            <TemplateThumb template={tpl} side={28} top={22} lines={3} />
            <strong>{tpl.name}</strong>
            <span className="muted">{tpl.description}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

/** The editor's avatar: the first letters of the first two words. */
function editorInitials(name: string): string {
  const words = name.split(/\s+/).filter(Boolean).slice(0, 2);
  return words.map((w) => w[0]).join('').toUpperCase() || '?';
}

const PHOTO_ACCEPT = 'image/jpeg,image/png,image/webp,image/gif,image/bmp,.jpg,.jpeg,.png,.webp,.gif,.bmp';

export function CvProfileEditor({
  personal,
  summary,
  onPersonal,
  onSummary,
}: {
  personal: CvPersonal;
  summary: string;
  onPersonal: (patch: Partial<CvPersonal>) => void;
  onSummary: (text: string) => void;
}) {
  const { t } = useTranslation();
  const [loading, setLoading] = useState(false);
  const [photoError, setPhotoError] = useState('');
  const input = useRef<HTMLInputElement>(null);
  const local = isLocalCvPhoto(personal.photoUrl);
  const photo = useCvPhoto(personal.photoUrl);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setPhotoError('');
    setLoading(true);
    try {
      if (!isCvPhotoFile(file)) throw new Error('type');
      const url = await resizeCvPhoto(file);
      onPersonal({ photoUrl: url, showPhoto: true });
    } catch {
      setPhotoError(t('cv.photoInvalid'));
    } finally {
      setLoading(false);
      if (input.current) input.current.value = '';
    }
  };

  const text = (key: keyof CvPersonal, type = 'text') => (
    <label className="form-field" key={key}>
      <span>{t(`cv.fields.${key}`)}</span>
      <input className="input" type={type} value={String(personal[key] ?? '')} onChange={(e) => onPersonal({ [key]: e.target.value })} />
    </label>
  );

  return (
    <div className="stack">
      <label className="cv-check rb-photo-toggle">
        <input type="checkbox" checked={personal.showPhoto === true} onChange={(e) => onPersonal({ showPhoto: e.target.checked })} />
        {t('cv.showPhoto')}
      </label>
      {personal.showPhoto === true && (
        <div className="stack rb-photo-field">
          <span className="form-hint">{t('cv.photoLocal')}</span>
          <div className="row rb-photo-upload">
            <span className="rb-photo-preview">
              {photo ? <img src={photo} alt="" /> : editorInitials(personal.fullName ?? '')}
            </span>
            <div className="rb-photo-actions">
              <button type="button" className="btn btn-secondary rb-photo-btn" disabled={loading} onClick={() => input.current?.click()}>
                {loading ? t('cv.photoLoading') : t('cv.photoChoose')}
              </button>
              {personal.photoUrl && (
                <button
                  type="button"
                  className="btn btn-ghost rb-photo-btn"
                  onClick={() => {
                    onPersonal({ photoUrl: '' });
                    setPhotoError('');
                  }}
                >
                  {t('cv.photoClear')}
                </button>
              )}
            </div>
            <input ref={input} type="file" hidden accept={PHOTO_ACCEPT} onChange={(e) => void choose(e.target.files?.[0])} />
          </div>
          {local && <span className="form-hint rb-photo-hint">{t('cv.photoLocalReady')}</span>}
          {photoError && <span className="rb-photo-hint rb-photo-hint--error">{photoError}</span>}
          <label className="form-field">
            <span>{t('cv.photoOrUrl')}</span>
            <input
              className="input"
              placeholder="https://…"
              value={local ? '' : personal.photoUrl}
              disabled={loading}
              onChange={(e) => onPersonal({ photoUrl: e.target.value.trim() })}
            />
          </label>
        </div>
      )}
      {text('fullName')}
      {text('jobTitle')}
      {text('email', 'email')}
      {text('phone')}
      {text('location')}
      {text('linkedin')}
      {text('website')}
      <label className="form-field">
        <span>{t('cv.fields.summary')}</span>
        <textarea className="input" rows={5} value={summary} onChange={(e) => onSummary(e.target.value)} />
      </label>
    </div>
  );
}

export interface ItemField {
  key: string;
  label: string;
  half?: boolean;
  multiline?: boolean;
}

export const LIST_EDITORS: Record<string, { prefix: string; add: string; heading: string; fields: ItemField[] }> = {
  experience: {
    prefix: 'exp', add: 'cv.addExperience', heading: 'cv.itemExperience',
    fields: [
      { key: 'role', label: 'cv.fields.role' }, { key: 'company', label: 'cv.fields.company' },
      { key: 'startDate', label: 'cv.fields.startDate', half: true }, { key: 'endDate', label: 'cv.fields.endDate', half: true },
      { key: 'description', label: 'cv.fields.description', multiline: true },
    ],
  },
  education: {
    prefix: 'edu', add: 'cv.addEducation', heading: 'cv.itemEducation',
    fields: [{ key: 'degree', label: 'cv.fields.degree' }, { key: 'school', label: 'cv.fields.school' }, { key: 'endDate', label: 'cv.fields.year' }],
  },
  skills: { prefix: 'sk', add: 'cv.addSkill', heading: 'cv.itemSkill', fields: [{ key: 'name', label: 'cv.fields.skill' }] },
  languages: {
    prefix: 'lang', add: 'cv.addLanguage', heading: 'cv.itemLanguage',
    fields: [{ key: 'language', label: 'cv.fields.language' }, { key: 'level', label: 'cv.fields.level' }],
  },
  certifications: {
    prefix: 'cert', add: 'cv.addCertification', heading: 'cv.itemCertification',
    fields: [{ key: 'name', label: 'cv.fields.certName' }, { key: 'issuer', label: 'cv.fields.issuer' }, { key: 'date', label: 'cv.fields.date' }],
  },
  projects: {
    prefix: 'pr', add: 'cv.addProject', heading: 'cv.itemProject',
    fields: [
      { key: 'name', label: 'cv.fields.projectName' }, { key: 'description', label: 'cv.fields.description', multiline: true },
      { key: 'technologies', label: 'cv.fields.technologies' },
    ],
  },
};

export function CvItemListEditor({ kind, items, onItems }: { kind: string; items: CvItem[]; onItems: (items: CvItem[]) => void }) {
  const { t } = useTranslation();
  const editor = LIST_EDITORS[kind];
  const set = (index: number, key: string, value: string) => onItems(items.map((it, i) => (i === index ? { ...it, [key]: value } : it)));
  const blank = () => Object.fromEntries([['id', makeCvItemId(editor.prefix)], ...editor.fields.map((f) => [f.key, ''])]) as CvItem;
  return (
    <div className="stack">
      {items.map((item, index) => (
        <div className="cv-item-card stack" key={item.id ?? index}>
          <div className="row cv-item-card__head">
            <strong>{t(editor.heading, { n: index + 1 })}</strong>
            <button type="button" className="btn btn-ghost cv-btn-sm" onClick={() => onItems(items.filter((_, i) => i !== index))}>
              {t('cv.remove')}
            </button>
          </div>
          <div className="cv-item-fields">
            {editor.fields.map((f) => (
              <label key={f.key} className={`form-field${f.half ? ' cv-half' : ''}`}>
                <span className="cv-sr-only">{t(f.label)}</span>
                {f.multiline ? (
                  <textarea className="input" rows={3} placeholder={t(f.label)} value={item[f.key] ?? ''} onChange={(e) => set(index, f.key, e.target.value)} />
                ) : (
                  <input className="input" placeholder={t(f.label)} value={item[f.key] ?? ''} onChange={(e) => set(index, f.key, e.target.value)} />
                )}
              </label>
            ))}
          </div>
        </div>
      ))}
      <button type="button" className="btn btn-secondary btn-block" onClick={() => onItems([...items, blank()])}>
        {t(editor.add)}
      </button>
    </div>
  );
}
