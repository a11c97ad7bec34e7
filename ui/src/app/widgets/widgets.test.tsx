import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, installHost } from '../../../tests/support/fakeHost';
import { SplashScreen } from './SplashScreen';
import { ShutdownDialog } from './ShutdownDialog';
import { downloadMetaLine, DownloadCard } from './DownloadCard';
import { UpdatePill, updateLabel } from './UpdatePill';
import { ConnectivityBanner } from './ConnectivityBanner';
import { downloadStore } from '../../bridge/downloadStore';
import { sizeText } from '../../shared/sizeText';
import type { DownloadJob } from '../../bridge/commands';

let host: FakeHost;
const flush = () => act(async () => {});
beforeEach(() => {
  host = installHost(new FakeHost('splash'))!;
});
afterEach(() => {
  installHost(undefined);
  vi.useRealTimers();
});

describe('SplashScreen', () => {
  it('follows bootstrap progress to "Listo"', async () => {
    host.reply('get_bootstrap_progress', { stage: 'filesystem', percent: 0, label: 'Preparando carpetas…' });
    render(<SplashScreen />);
    const bar = screen.getByRole('progressbar');
    await flush();
    expect(bar).toHaveAttribute('aria-valuenow', '6');
    expect(screen.getByText('Preparando carpetas…')).toBeInTheDocument();
    await act(async () => host.emit('bootstrap://progress', { stage: 'database', percent: 45, label: 'Base de datos' }));
    expect(bar).toHaveAttribute('aria-valuenow', '45');
    expect(bar.firstElementChild).toHaveStyle({ width: '45%' });
    await act(async () => host.emit('bootstrap://progress', { stage: 'ready', percent: 120, label: 'Listo' }));
    expect(bar).toHaveAttribute('aria-valuenow', '100');
    expect(bar).toHaveAttribute('aria-label', 'Listo');
    expect(screen.getByText('Listo')).toBeInTheDocument();
  });

  it('keeps its first state when the query fails and releases a late subscription', async () => {
    host.holdListen = true;
    const r = render(<SplashScreen />);
    await flush();
    expect(screen.getByText('Iniciando Lumanto…')).toBeInTheDocument();
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '6');
    r.unmount();
    host.releaseListens();
    await flush();
    expect(host.listenerCount('bootstrap://progress')).toBe(0);
  });
});

describe('ShutdownDialog', () => {
  const jobs = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `j${i}`, title: `Trabajo ${i}`, phase_label: 'Descargando', progress: i === 0 ? 42.6 : 0 }));
  const confirm = (payload: unknown) => act(async () => host.emit('lumanto://shutdown-confirmation-required', payload));

  it.each([
    [5, 3, '5 trabajos en curso', 'y 2 trabajos más'],
    [4, 3, '4 trabajos en curso', 'y 1 trabajo más'],
    [0, 1, '1 trabajo en curso', null],
  ])('total %i with %i jobs', async (total, listed, countLine, restLine) => {
    render(<ShutdownDialog />);
    await flush();
    await confirm({ decision: 'confirmation_required', active_jobs: jobs(listed), total_count: total });
    expect(screen.getByRole('alertdialog')).toBeInTheDocument();
    expect(screen.getByText('Hay trabajos en curso')).toBeInTheDocument();
    expect(screen.getByText(countLine)).toBeInTheDocument();
    if (restLine) expect(screen.getByText(restLine)).toBeInTheDocument();
    else expect(screen.queryByText(/ más$/)).toBeNull();
    expect(screen.getByText('Descargando · 43 %')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Seguir trabajando' })).toHaveFocus();
  });

  it('ignores other decisions, keeps working on Escape, returns to the list when confirming fails', async () => {
    host.reply('cancel_app_shutdown', null).reply('confirm_app_shutdown', () => Promise.reject('boom'));
    render(<ShutdownDialog />);
    await flush();
    await confirm({ decision: 'exit_now', active_jobs: jobs(1), total_count: 1 });
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await confirm({ decision: 'confirmation_required', active_jobs: jobs(2), total_count: 2 });
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar trabajos y cerrar' }));
    await flush();
    expect(host.count('confirm_app_shutdown')).toBe(1);
    expect(screen.getByText('Hay trabajos en curso')).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    await flush();
    expect(host.count('cancel_app_shutdown')).toBe(1);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('asks before an update installs and installs, cancelling the jobs, only when confirmed', async () => {
    host.reply('updater_install', () => Promise.reject('UPDATE_INSTALL_FAILED'));
    render(<ShutdownDialog />);
    await flush();
    const ask = { decision: 'confirmation_required', active_jobs: jobs(1), total_count: 1, purpose: 'update_install' };
    await confirm(ask);
    expect(screen.getByText(/Si instalas la actualización ahora/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Seguir trabajando' }));
    await flush();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(host.count('cancel_app_shutdown')).toBe(0);
    expect(host.count('updater_install')).toBe(0);

    await confirm(ask);
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar trabajos e instalar' }));
    await flush();
    expect(host.calls.filter((c) => c.cmd === 'updater_install').map((c) => c.args)).toEqual([{ cancelJobs: true }]);
    expect(host.count('confirm_app_shutdown')).toBe(0);
    // The install failed: the dialog goes, nothing is closing.
    expect(screen.queryByRole('alertdialog')).toBeNull();

    // A later close asks with the closing words again.
    await confirm({ decision: 'confirmation_required', active_jobs: jobs(1), total_count: 1 });
    expect(screen.getByRole('button', { name: 'Cancelar trabajos y cerrar' })).toBeInTheDocument();
  });

  it('asks the editor’s question when unsaved edits alone hold the close, and says both when jobs run too', async () => {
    host.reply('cancel_app_shutdown', null).reply('confirm_app_shutdown', () => new Promise(() => {})).reply('updater_install', () => Promise.reject('UPDATE_INSTALL_FAILED'));
    const unsaved = { id: 's1', kind: 'tool', title: 'Editar PDF: carta.pdf', phase_label: 'Hay cambios sin guardar', progress: 0 };
    render(<ShutdownDialog />);
    await flush();
    const text = () => screen.getByRole('alertdialog').textContent;
    const cases: [purpose: string | undefined, jobs: object[], shown: string][] = [
      [undefined, [unsaved], 'Hay cambios sin guardarSi sigues, se perderán los cambios que no hayas guardado en un archivo.Editar PDF: carta.pdfHay cambios sin guardarSeguir editandoDescartar cambios'],
      ['update_install', [unsaved], 'Hay cambios sin guardarSi sigues, se perderán los cambios que no hayas guardado en un archivo.Editar PDF: carta.pdfHay cambios sin guardarSeguir editandoDescartar cambios e instalar'],
      [undefined, [jobs(1)[0], unsaved],
        'Hay trabajos en cursoLumanto está descargando o procesando archivos. Si cierras ahora, los trabajos activos serán cancelados y los archivos incompletos podrían eliminarse.' +
        'También hay cambios sin guardar en el editor de PDF: se perderán.1 trabajo en cursoTrabajo 0Descargando · 43 %Editar PDF: carta.pdfHay cambios sin guardarSeguir trabajandoCancelar trabajos y cerrar'],
    ];
    for (const [purpose, list, shown] of cases) {
      await confirm({ decision: 'confirmation_required', active_jobs: list, total_count: list.length, purpose });
      expect(text()).toBe(shown);
      fireEvent.keyDown(window, { key: 'Escape' });
      await flush();
    }
    // Discarding goes on with the close, or with the install.
    await confirm({ decision: 'confirmation_required', active_jobs: [unsaved], total_count: 1, purpose: 'update_install' });
    fireEvent.click(screen.getByRole('button', { name: 'Descartar cambios e instalar' }));
    await flush();
    expect(host.calls.filter((c) => c.cmd === 'updater_install').map((c) => c.args)).toEqual([{ cancelJobs: true }]);
    await confirm({ decision: 'confirmation_required', active_jobs: [unsaved], total_count: 1 });
    fireEvent.click(screen.getByRole('button', { name: 'Descartar cambios' }));
    await flush();
    expect(host.count('confirm_app_shutdown')).toBe(1);
  });

  it('shows the closing state from the host', async () => {
    render(<ShutdownDialog />);
    await flush();
    await act(async () => host.emit('lumanto://shutdown-progress', { message: '' }));
    expect(screen.getByText('Cerrando Lumanto')).toBeInTheDocument();
    expect(screen.getByText('Cerrando Lumanto…')).toBeInTheDocument();
    await act(async () => host.emit('lumanto://shutdown-cancelled', null));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});

describe('download cards', () => {
  const job = (over: Partial<DownloadJob>): DownloadJob => ({ id: 'a', tool_slug: 't', status: 'downloading', source_title: 'Video', ...over });

  it.each([
    [null, ''], [0, '0 B'], [1023, '1023 B'], [1536, '1.5 KB'], [5 * 1024 * 1024, '5.0 MB'],
  ])('size text of %s is %j', (n, text) => {
    expect(sizeText(n)).toBe(text);
  });

  it.each([
    [job({ progress: 0, downloaded_bytes: 0, eta_seconds: 0 }), 'Descargando… · 0 B · 0 s'],
    [job({ progress: 41.6, downloaded_bytes: 2048, total_bytes: 4096, speed_bytes_per_second: 1024, phase_label: 'Bajando' }), 'Bajando · 42 % · 2.0 KB · de 4.0 KB · 1.0 KB/s'],
    [job({ status: 'cancelled', downloaded_bytes: 10, total_bytes: 2048 }), 'Descarga cancelada · de 2.0 KB'],
    [job({ status: 'cancelling', downloaded_bytes: 10, total_bytes: 2048, progress: 50 }), 'Cancelando descarga…'],
  ])('meta line %#', (j, line) => {
    expect(downloadMetaLine(j)).toBe(line);
  });

  it('shows a cancelled job with a neutral bar, its error and a dismiss button', () => {
    downloadStore.receive(job({ status: 'cancelled', error_message: 'Cancelado por el usuario' }));
    render(<DownloadCard job={downloadStore.job('a')!} />);
    expect(document.querySelector('.download-card__bar--neutral')).not.toBeNull();
    expect(screen.getByText('Cancelado por el usuario')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Quitar de la lista' }));
    expect(downloadStore.job('a')).toBeUndefined();
  });

  it('cancels an active job by its id', async () => {
    host.reply('cancel_download_job', null);
    render(<DownloadCard job={job({ progress: 10 })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    await flush();
    expect(host.calls.at(-1)).toEqual({ cmd: 'cancel_download_job', args: { id: 'a' } });
  });
});

describe('UpdatePill', () => {
  it.each([
    [{ status: 'downloading', download_progress: 41.5 }, 'Descargando 42%'],
    [{ status: 'ready_to_install' }, 'Instalar actualización'],
    [{ status: 'waiting_for_jobs' }, 'Esperando trabajos…'],
    [{ status: 'available', available_version: '1.1.0' }, 'Actualización 1.1.0'],
    [{ status: 'mandatory_blocked', mandatory: true, available_version: '2.0.0' }, 'Actualización obligatoria 2.0.0'],
  ])('label of %j', (s, label) => {
    expect(updateLabel(s)).toBe(label);
  });

  it('checks 2500 ms after mount, hides up to date, disables while waiting for jobs', async () => {
    vi.useFakeTimers();
    host.reply('updater_get_status', { status: 'up_to_date' }).reply('updater_check', { status: 'waiting_for_jobs' });
    render(<UpdatePill />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
    });
    expect(screen.queryByRole('button')).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2500);
    });
    expect(screen.getByRole('button', { name: 'Esperando trabajos…' })).toBeDisabled();
  });

  it('does not check after unmounting early', async () => {
    vi.useFakeTimers();
    host.reply('updater_get_status', { status: 'up_to_date' }).reply('updater_check', { status: 'available' });
    const r = render(<UpdatePill />);
    r.unmount();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(host.count('updater_check')).toBe(0);
  });
});

describe('ConnectivityBanner', () => {
  it.each([
    ['offline', 'Sin conexión a internet', 'connectivity-banner--offline'],
    ['captive_portal_suspected', 'Posible portal cautivo', 'connectivity-banner--offline'],
    ['service_unavailable', 'Servidor Lumanto no disponible', 'connectivity-banner--service'],
    ['limited', 'Conexión inestable', 'connectivity-banner'],
  ])('%s', async (state, title, cls) => {
    host.reply('recheck_connectivity', null);
    downloadStore.setConnectivity({ state, checked_at: 1, internet_ok: false, lumanto_api_ok: false });
    render(<ConnectivityBanner />);
    const banner = screen.getByRole('status');
    expect(banner).toHaveClass(cls);
    expect(screen.getByText(title)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Reintentar' }));
    await waitFor(() => expect(host.count('recheck_connectivity')).toBe(1));
  });

  it('is absent while online', () => {
    downloadStore.setConnectivity({ state: 'online', checked_at: 1, internet_ok: true, lumanto_api_ok: true });
    render(<ConnectivityBanner />);
    expect(screen.queryByRole('status')).toBeNull();
  });
});
