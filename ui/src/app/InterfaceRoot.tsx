import { useEffect, useState } from 'react';
import { createBrowserRouter, Outlet, RouterProvider, type RouteObject } from 'react-router';
import { invoke, isHosted } from '../bridge/bridge';
import { host } from '../bridge/host';
import { applyLanguage } from '../i18n';
import { ShutdownDialog } from './widgets/ShutdownDialog';
import { SplashScreen, StartupPlaceholder } from './widgets/SplashScreen';
import { routes } from './routes';

export function HostMissingNotice() {
  return (
    <div className="splash-screen host-missing">
      <div className="splash-screen__content">
        <h1 className="splash-screen__brand">Lumanto Desktop</h1>
        <p className="host-missing__text">
          Esta página solo funciona dentro de una ventana de Lumanto: ábrela con el comando de desarrollo del programa. Un
          navegador normal en la dirección de desarrollo (127.0.0.1, puerto 1420) no tiene el puente con el programa.
        </p>
      </div>
    </div>
  );
}

function readLabel(): string {
  try {
    return host()?.label ?? 'main';
  } catch {
    return 'main';
  }
}

/** The route table under one root that also holds the shutdown dialog. */
export function withRootLayout(table: RouteObject[]): RouteObject[] {
  return [
    {
      element: (
        <>
          <Outlet />
          <ShutdownDialog />
        </>
      ),
      children: table,
    },
  ];
}

// A data router, so that a screen can hold a navigation back while it asks
// (sidebar, history, menus and typed routes alike).
function MainRouter() {
  const [router] = useState(() => createBrowserRouter(withRootLayout(routes)));
  // A screen change renders in the click's own task, not as a transition
  // that yields and paints later.
  return <RouterProvider router={router} useTransitions={false} />;
}

type Face = 'pending' | 'missing' | 'splash' | 'main';

// The settings file is read in a few milliseconds; a host that takes longer
// than this must not hold the first screen back.
const LANGUAGE_WAIT_MS = 1500;

/** Switches to the stored language before the first screen; Spanish when none can be read. */
export async function startInStoredLanguage(waitMs = LANGUAGE_WAIT_MS): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), waitMs);
  });
  try {
    const settings = await Promise.race([invoke('get_settings'), late]);
    applyLanguage(settings?.language);
  } catch {
    applyLanguage('es');
  } finally {
    clearTimeout(timer);
  }
}

export function InterfaceRoot() {
  const [face, setFace] = useState<Face>('pending');
  useEffect(() => {
    if (!isHosted()) return setFace('missing');
    if (readLabel() === 'splash') return setFace('splash');
    let alive = true;
    void startInStoredLanguage().then(() => {
      if (alive) setFace('main');
    });
    return () => {
      alive = false;
    };
  }, []);
  useEffect(() => {
    document.body.classList.toggle('is-splash', face === 'splash' || face === 'pending');
  }, [face]);
  if (face === 'pending') return <StartupPlaceholder />;
  if (face === 'missing') return <HostMissingNotice />;
  if (face === 'splash') return <SplashScreen />;
  return <MainRouter />;
}
