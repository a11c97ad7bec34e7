// The résumé content the studio edits, and the small rules of its screens.

export interface CvPersonal {
  fullName: string;
  jobTitle: string;
  email: string;
  phone: string;
  location: string;
  linkedin: string;
  website: string;
  photoUrl: string;
  showPhoto: boolean;
}

export type CvItem = Record<string, string>;

export interface CvSection {
  id: string;
  type: string;
  title: string;
  visible: boolean;
  content?: string;
  items?: CvItem[];
}

export interface CvContent {
  personal: CvPersonal;
  sections: CvSection[];
  sectionOrder: string[];
  customAccent?: string;
}

const EMPTY_PERSONAL: CvPersonal = {
  fullName: '', jobTitle: '', email: '', phone: '', location: '', linkedin: '', website: '', photoUrl: '', showPhoto: false,
};

const isRecord = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

/** A stored content the editors can work on: whatever it holds, with a profile and a list of sections. */
export function normalizeCvContent(raw: unknown): CvContent {
  const base = isRecord(raw) ? raw : {};
  const personal = isRecord(base.personal) ? base.personal : {};
  return {
    ...base,
    personal: { ...EMPTY_PERSONAL, ...personal } as CvPersonal,
    sections: Array.isArray(base.sections) ? (base.sections as CvSection[]).filter(isRecord) : [],
    sectionOrder: Array.isArray(base.sectionOrder) ? (base.sectionOrder as string[]) : [...DEFAULT_SECTION_ORDER],
  } as CvContent;
}

export const DEFAULT_SECTION_ORDER = ['summary', 'experience', 'education', 'skills', 'projects', 'certifications', 'languages'];

export function makeCvItemId(prefix: string): string {
  return `${prefix}_${Math.random().toString(36).split('.')[1]?.slice(0, 7) ?? '0'}`;
}

/** The first section whose id or type is `name`. */
export function findCvSection(content: CvContent | undefined, name: string): CvSection | undefined {
  return content?.sections?.find((s) => s.id === name || s.type === name);
}

export function createSampleCvContent(): CvContent {
  const section = (type: string, title: string, body: Partial<CvSection>): CvSection => ({ id: type, type, title, visible: true, ...body });
  const skills = ['Roadmap de producto', 'Discovery', 'Analítica de producto', 'SQL', 'OKR', 'Scrum', 'UX research', 'Comunicación'];
  return {
    personal: {
      fullName: 'Laura Martín Gómez',
      jobTitle: 'Product Manager',
      email: 'laura.martin@ejemplo.com',
      phone: '+34 612 345 678',
      location: 'Madrid',
      linkedin: 'linkedin.com/in/lauramartin',
      website: '',
      photoUrl: '',
      showPhoto: false,
    },
    sections: [
      section('summary', 'Resumen profesional', {
        content:
          'Product Manager con ocho años de experiencia en productos digitales B2B y B2C. Combino análisis de datos y trabajo con clientes para lanzar funcionalidades que mueven las métricas de negocio.',
      }),
      section('experience', 'Experiencia', {
        items: [
          {
            id: 'exp1', role: 'Senior Product Manager', company: 'Nubia Software', startDate: '2021', endDate: 'Actualidad',
            description: '• Lideré un equipo de 9 personas en la nueva plataforma de pagos.\n• Aumenté la conversión un 18 % en un año.\n• Definí la estrategia de producto con dirección.',
          },
          { id: 'exp2', role: 'Product Manager', company: 'Tienda Rápida', startDate: '2017', endDate: '2021', description: 'Responsable de la app móvil con 2 millones de usuarios.' },
        ],
      }),
      section('education', 'Formación', { items: [{ id: 'edu1', degree: 'Grado en Ingeniería Informática', school: 'Universidad Politécnica de Madrid', endDate: '2016' }] }),
      section('skills', 'Habilidades', { items: skills.map((name, i) => ({ id: `sk${i}`, name })) }),
      section('projects', 'Proyectos', {
        items: [{ id: 'pr1', name: 'Pagos en un clic', description: 'Rediseño del proceso de pago para comercios.', technologies: 'React, Node.js, Stripe' }],
      }),
      section('certifications', 'Certificaciones', { items: [{ id: 'cert1', name: 'Professional Scrum Product Owner', issuer: 'Scrum.org', date: '2020' }] }),
      section('languages', 'Idiomas', {
        items: [
          { id: 'lang1', language: 'Español', level: 'Nativo' },
          { id: 'lang2', language: 'Inglés', level: 'C1' },
        ],
      }),
    ],
    sectionOrder: [...DEFAULT_SECTION_ORDER],
  };
}

// ---- Titles saved with the wrong encoding ----

const MOJIBAKE_CHARS = '—–…’“”°·áéíóúñÁÉÍÓÚÑçüöä';

// Windows-1252 for the bytes 0x80–0x9F; the five it leaves undefined read as
// the control characters of the same value.
const CP1252_HIGH = '€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ';

function asCp1252(byte: number): string {
  return byte >= 0x80 && byte <= 0x9f ? CP1252_HIGH[byte - 0x80] : String.fromCharCode(byte);
}

/** Each character's UTF-8 bytes read as Windows-1252, beside the character. */
export const MOJIBAKE_TABLE: readonly [string, string][] = [...MOJIBAKE_CHARS].map((ch) => [
  [...new TextEncoder().encode(ch)].map(asCp1252).join(''),
  ch,
]);

export function hasMojibake(text: string): boolean {
  return MOJIBAKE_TABLE.some(([bad]) => text.includes(bad));
}

export function repairMojibake(text: string): string {
  let out = text;
  for (const [bad, good] of MOJIBAKE_TABLE) out = out.split(bad).join(good);
  return out;
}

// ---- Export, zoom, photo ----

/** The title, else the full name, else "curriculum"; unsafe runs become "_"; at most 80 characters. */
export function cvExportFileName(title: string, fullName: string, extension: '.pdf' | '.docx'): string {
  const base = (title.trim() || fullName.trim() || 'curriculum').replace(/[<>:"/\\|?*]+/g, '_').slice(0, 80);
  return (base || 'curriculum') + extension;
}

export const CV_PAGE_WIDTH = 794;
export const CV_PAGE_HEIGHT = 1123;

export function fitCvZoom(viewport: { width: number; height: number } | null | undefined): number {
  if (!viewport) return 75;
  const width = Math.max(120, viewport.width - 80);
  const height = Math.max(120, viewport.height - 80);
  const scale = Math.min(width / CV_PAGE_WIDTH, height / CV_PAGE_HEIGHT, 1);
  return Math.min(200, Math.max(25, Math.floor(scale * 100)));
}

export function clampCvZoom(zoom: number): number {
  return Math.min(200, Math.max(25, zoom));
}

/** The size a photo is stored at: fitted within 512 × 512. */
export function cvPhotoSize(width: number, height: number): { width: number; height: number } {
  if (!width || !height) return { width: 512, height: 512 };
  if (width <= 512 && height <= 512) return { width, height };
  const k = 512 / Math.max(width, height);
  return { width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)) };
}

const PHOTO_NAME = /\.(jpe?g|png|gif|webp|bmp)$/i;

export function isCvPhotoFile(file: { type: string; name: string }): boolean {
  return file.type.startsWith('image/') || PHOTO_NAME.test(file.name);
}

/** A local picture as a JPEG data URL on white, at most 512 pixels a side. */
export async function resizeCvPhoto(file: File): Promise<string> {
  const source = await new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
  const image = await new Promise<HTMLImageElement>((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('decode'));
    img.src = source;
  });
  const size = cvPhotoSize(image.naturalWidth, image.naturalHeight);
  const canvas = document.createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, size.width, size.height);
  ctx.drawImage(image, 0, 0, size.width, size.height);
  return canvas.toDataURL('image/jpeg', 0.85);
}

export function isLocalCvPhoto(url: string | undefined): boolean {
  return (url ?? '').trim().toLowerCase().startsWith('data:image/');
}
