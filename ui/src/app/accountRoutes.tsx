import type { RouteObject } from 'react-router';
import { PendingScreen } from './PendingScreen';

export const accountRoutes: RouteObject[] = [
  { path: '/login', element: <PendingScreen titleKey="app.name" /> },
  { path: '/register', element: <PendingScreen titleKey="app.name" /> },
];

export const settingsElement = <PendingScreen titleKey="settings.title" />;
