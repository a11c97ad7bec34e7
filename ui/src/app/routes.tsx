import { Navigate, type RouteObject } from 'react-router';
import { findToolIn, TOOLS_BY_CATEGORY } from '../catalog/tools';
import { HomePage } from '../screens/hubs/HomePage';
import { ToolHubPage } from '../screens/hubs/ToolHubPage';
import { HUBS, hubByRoute } from '../screens/hubs/hubConfig';
import { CvHubPage } from '../screens/cv/CvHubPage';
import { CvStudioPage } from '../screens/cv/CvStudioPage';
import { ToolRoute } from '../screens/ToolRoute';
import { AppShell } from './AppShell';
import { PdfComingSoonPage } from './PdfComingSoonPage';
import { StartupGate } from './StartupGate';
import { accountRoutes, settingsElement } from './accountRoutes';

const hub = (route: string) => <ToolHubPage key={route} hub={hubByRoute(route)!} />;

// Each hub, one route per tool whose screen is in the build, and the hub's
// `:slug` route that sends planned and unknown tools where they belong.
const toolRoutes: RouteObject[] = HUBS.flatMap(({ route, categorySlug }) => {
  const find = findToolIn(categorySlug);
  const ready = (TOOLS_BY_CATEGORY[categorySlug] ?? []).filter((t) => t.status === 'implemented');
  return [
    { path: route.slice(1), element: hub(route) },
    ...ready.map((t) => ({ path: `${route.slice(1)}/${t.slug}`, element: <ToolRoute hubRoute={route} find={find} slug={t.slug} /> })),
    { path: `${route.slice(1)}/:slug`, element: <ToolRoute hubRoute={route} find={find} /> },
  ];
});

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
      { path: 'pdf/soon/:slug', element: <PdfComingSoonPage /> },
      ...toolRoutes,
      { path: 'curriculum', element: <CvHubPage /> },
      { path: 'curriculum/studio/:id', element: <CvStudioPage /> },
      { path: 'settings', element: settingsElement },
      { path: '*', element: <Navigate to="/" replace /> },
    ],
  },
];
