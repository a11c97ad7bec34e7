import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { renderAt } from '../../tests/render';
import { FakeHost, installHost } from '../../tests/support/fakeHost';
import { ShutdownDialog } from '../app/widgets/ShutdownDialog';
import i18n from '../i18n';
import { translateHostText } from './hostText';

const inEnglish = async () => {
  await act(async () => {
    await i18n.changeLanguage('en');
  });
};
afterEach(async () => {
  await act(async () => {
    await i18n.changeLanguage('es');
  });
  installHost(undefined);
});

describe('host texts', () => {
  it.each([
    ['no application could open file:///home/u/a.xyz', 'Ningún programa de este equipo puede abrir este archivo.', 'No program on this computer can open this file.'],
    ['No se pudo descargar la voz: Could not resolve host: hub.example', 'No se pudo descargar el modelo de voz. Comprueba tu conexión e inténtalo de nuevo.', 'The voice model could not be downloaded. Check your connection and try again.'],
    ['Descarga de voz falló (HTTP 404 Not Found).', 'No se pudo descargar el modelo de voz. Comprueba tu conexión e inténtalo de nuevo.', 'The voice model could not be downloaded. Check your connection and try again.'],
    ['PDF: No se pudo abrir /h/roto.pdf: not a PDF file', 'PDF: No se pudo abrir /h/roto.pdf: not a PDF file', 'PDF: Could not open /h/roto.pdf: not a PDF file'],
    ['PDF: No se pudo abrir /h/roto.pdf: el archivo está dañado y no se puede leer', 'PDF: No se pudo abrir /h/roto.pdf: el archivo está dañado y no se puede leer', "PDF: Could not open /h/roto.pdf: the file is damaged and can't be read"],
    ['Este PDF está protegido con contraseña. Quítala primero con «Desbloquear PDF».', 'Este PDF está protegido con contraseña. Quítala primero con «Desbloquear PDF».', 'This PDF is password-protected. Remove the password first with “Unlock PDF”.'],
    ['Ghostscript tardó demasiado (más de 120 s) y se detuvo.', 'Ghostscript tardó demasiado (más de 120 s) y se detuvo.', 'Ghostscript took too long (more than 120 s) and was stopped.'],
    ['Se requieren al menos 2 archivos PDF', 'Se requieren al menos 2 archivos PDF', 'At least 2 PDF files are needed'],
    ['Ejecutando merge-pdf…', 'Ejecutando merge-pdf…', 'Running merge-pdf…'],
    ['Guardando archivo…', 'Guardando archivo…', 'Saving the file…'],
    ['Descargando', 'Descargando', 'Downloading'],
    ['Editar PDF: carta: final.pdf', 'Editar PDF: carta: final.pdf', 'Edit PDF: carta: final.pdf'],
    ['Hay cambios sin guardar', 'Hay cambios sin guardar', 'Unsaved changes'],
    // Not a known text: as it came, in both languages.
    ['No se pudo abrir el portapapeles: x', 'No se pudo abrir el portapapeles: x', 'No se pudo abrir el portapapeles: x'],
    ['Algo inesperado', 'Algo inesperado', 'Algo inesperado'],
  ])('%j', async (text, spanish, english) => {
    expect(translateHostText(text)).toBe(spanish);
    await inEnglish();
    expect(translateHostText(text)).toBe(english);
  });
});

describe('English mode', () => {
  it('the close-while-jobs-run dialog', async () => {
    const host = installHost(new FakeHost('main'))!;
    await inEnglish();
    render(<ShutdownDialog />);
    await act(async () => {});
    const jobs = [0, 1, 2].map((i) => ({ id: `j${i}`, title: 'Preparando descarga…', phase_label: 'Descargando', progress: i === 0 ? 42.6 : 0 }));
    await act(async () => host.emit('lumanto://shutdown-confirmation-required', { decision: 'confirmation_required', active_jobs: jobs, total_count: 5 }));
    expect(screen.getByRole('alertdialog').textContent).toBe(
      'Jobs are still runningLumanto is downloading or processing files. If you close now, the active jobs will be cancelled and unfinished files may be deleted.' +
        '5 jobs running' +
        'Preparing download…Downloading · 43 %' +
        'Preparing download…Downloading'.repeat(2) +
        'and 2 more jobsKeep workingCancel jobs and close',
    );
    await act(async () => host.emit('lumanto://shutdown-progress', { message: 'Liberando recursos…' }));
    expect(screen.getByRole('alertdialog').textContent).toBe('Closing LumantoReleasing resources…');
  });

  it('the close held by unsaved edits', async () => {
    const host = installHost(new FakeHost('main'))!;
    await inEnglish();
    render(<ShutdownDialog />);
    await act(async () => {});
    const row = { id: 's1', kind: 'tool', title: 'Editar PDF: carta.pdf', phase_label: 'Hay cambios sin guardar', progress: 0 };
    await act(async () => host.emit('lumanto://shutdown-confirmation-required', { decision: 'confirmation_required', active_jobs: [row], total_count: 1 }));
    expect(screen.getByRole('alertdialog').textContent).toBe(
      'There are unsaved changesIf you go on, the changes you have not saved to a file will be lost.Edit PDF: carta.pdfUnsaved changesKeep editingDiscard changes',
    );
  });

  it('the grammar checker’s findings', async () => {
    const host = installHost(new FakeHost('main'))!;
    host.reply('get_bootstrap_progress', { stage: 'ready', percent: 100, label: 'Listo' }).reply('list_download_jobs', []).reply('get_connectivity', { state: 'online' });
    host.reply('updater_get_status', { status: 'up_to_date' }).reply('list_components', []);
    await inEnglish();
    renderAt('/text/grammar-checker');
    fireEvent.change(await screen.findByLabelText('Text'), { target: { value: 'Hola  mundo y y adiós amigo' } });
    fireEvent.click(screen.getByRole('button', { name: 'Process' }));
    expect(screen.getByText('Check type: basic local check')).toBeInTheDocument();
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Double or multiple spaces →  ',
      'Repeated word: “y” → y',
      'Missing final punctuation (basic local check) → amigo.',
    ]);
  });
});
