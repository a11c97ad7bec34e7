import { describe, expect, it } from 'vitest';
import { railLabelParts } from './railLabel';

describe('rail labels', () => {
  it.each([
    ['Certificaciones', 'Cer-ti-fi-ca-cio-nes'],
    ['Experiencia', 'Expe-rien-cia'],
    ['Habilidades', 'Habi-li-da-des'],
    ['Educación', 'Edu-ca-ción'],
    ['Perfil', 'Perfil'],
    ['Idiomas', 'Idiomas'],
    ['Certifications', 'Cer-ti-fi-ca-tions'],
  ])('%s may break as %s', (label, shown) => {
    expect(railLabelParts(label).join('-')).toBe(shown);
  });

  it('reads the same once its pieces are joined', () => {
    expect(railLabelParts('Certificaciones y proyectos').join('')).toBe('Certificaciones y proyectos');
  });
});
