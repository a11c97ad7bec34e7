import { Navigate, type RouteObject } from 'react-router';
import {
  findAiTool, findCommerceTool, findImageTool, findMicroTool, findMusicTool, findPdfTool, findSecurityTool, findTextTool,
  findVideoTool, findWebTool,
} from '../catalog/tools';
import { HomePage } from '../screens/hubs/HomePage';
import { ToolHubPage } from '../screens/hubs/ToolHubPage';
import { hubByRoute } from '../screens/hubs/hubConfig';
import { ToolRoute } from '../screens/ToolRoute';
import { AppShell } from './AppShell';
import { PdfComingSoonPage } from './PdfComingSoonPage';
import { PendingScreen } from './PendingScreen';
import { StartupGate } from './StartupGate';
import { accountRoutes, settingsElement } from './accountRoutes';

const hub = (route: string) => <ToolHubPage key={route} hub={hubByRoute(route)!} />;
const tool = (hubRoute: string, find: (s: string | undefined) => ReturnType<typeof findPdfTool>) => <ToolRoute hubRoute={hubRoute} find={find} />;

export const routes: RouteObject[] = [
  ...accountRoutes,
  { path: '/forgot-password', element: <Navigate to="/login" replace /> },
  {
    path: '/',
    element: (
      <StartupGate>
        <AppShell />
      </StartupGate>
    ),
    children: [
      { index: true, element: <HomePage /> },
      { path: 'pdf', element: hub('/pdf') },
      { path: 'pdf/merge-pdf', element: <ToolRoute hubRoute="/pdf" find={findPdfTool} slug="merge-pdf" /> },
      { path: 'pdf/edit-pdf', element: <ToolRoute hubRoute="/pdf" find={findPdfTool} slug="edit-pdf" /> },
      { path: 'pdf/soon/:slug', element: <PdfComingSoonPage /> },
      { path: 'pdf/:slug', element: tool('/pdf', findPdfTool) },
      ...['/music', '/images', '/video', '/text', '/web', '/security', '/micro', '/ai', '/commerce'].map((r) => ({ path: r.slice(1), element: hub(r) })),
      { path: 'music/:slug', element: tool('/music', findMusicTool) },
      { path: 'images/:slug', element: tool('/images', findImageTool) },
      { path: 'video/:slug', element: tool('/video', findVideoTool) },
      { path: 'text/:slug', element: tool('/text', findTextTool) },
      { path: 'web/:slug', element: tool('/web', findWebTool) },
      { path: 'security/:slug', element: tool('/security', findSecurityTool) },
      { path: 'micro/:slug', element: tool('/micro', findMicroTool) },
      { path: 'ai/:slug', element: tool('/ai', findAiTool) },
      { path: 'commerce/:slug', element: tool('/commerce', findCommerceTool) },
      { path: 'curriculum', element: <PendingScreen titleKey="cv.hubTitle" /> },
      { path: 'curriculum/studio/:id', element: <Navigate to="/curriculum" replace /> },
      { path: 'settings', element: settingsElement },
      { path: '*', element: <Navigate to="/" replace /> },
    ],
  },
];
