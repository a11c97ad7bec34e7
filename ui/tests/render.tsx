import { render } from '@testing-library/react';
import { MemoryRouter, useLocation, useRoutes } from 'react-router';
import '../src/i18n';
import { routes } from '../src/app/routes';

export function LocationProbe() {
  const loc = useLocation();
  return <output data-testid="location">{loc.pathname + loc.search}</output>;
}

function Routes() {
  return useRoutes(routes);
}

/** Renders the main window's route table at a path. */
export function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes />
      <LocationProbe />
    </MemoryRouter>,
  );
}
