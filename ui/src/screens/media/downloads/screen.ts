// The download tools' page, loaded when one of them is opened.
import { lazy } from 'react';
import type { ToolScreen } from '../../../catalog/types';

export const MediaDownloadScreen: ToolScreen<undefined> = lazy(() =>
  import('./MediaDownloadPage').then((m) => ({ default: m.MediaDownloadPage })),
);
