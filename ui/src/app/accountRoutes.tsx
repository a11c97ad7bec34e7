import type { RouteObject } from 'react-router';
import { LoginPage } from '../screens/account/LoginPage';
import { RegisterPage } from '../screens/account/RegisterPage';
import { SettingsPage } from '../screens/settings/SettingsPage';

export const accountRoutes: RouteObject[] = [
  { path: '/login', element: <LoginPage /> },
  { path: '/register', element: <RegisterPage /> },
];

export const settingsElement = <SettingsPage />;
