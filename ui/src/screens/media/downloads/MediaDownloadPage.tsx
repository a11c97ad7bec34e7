import { useTranslation } from 'react-i18next';
import type { ToolScreenProps } from '../../../catalog/types';
import { ToolPageHeader } from '../../../shared/ToolPageHeader';
import { MediaDownloadPanel } from './MediaDownloadPanel';

/** The page of the four download tools (/music/:slug and /video/:slug). */
export function MediaDownloadPage({ tool, components }: ToolScreenProps<undefined>) {
  const { t } = useTranslation();
  const audio = tool.slug.includes('mp3');
  const hub = audio ? 'music' : 'video';
  return (
    <div className="stack media-download-page">
      <ToolPageHeader backTo={`/${hub}`} backLabel={t(`${hub}.backToHub`)} title={t(tool.nameKey)} lead={t(tool.descriptionKey)} />
      <MediaDownloadPanel slug={tool.slug} kind={audio ? 'audio' : 'video'} formatLabel={audio ? 'MP3' : 'MP4'}
        toolName={t(tool.nameKey)} components={components} />
    </div>
  );
}
