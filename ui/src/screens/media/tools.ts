// Music, image and video tools.
import { lazy } from 'react';
import { toolsOf } from '../../catalog/define';
import type { ToolEntry, ToolScreen } from '../../catalog/types';
import { MediaDownloadScreen } from './downloads/screen';

const MusicToolPage: ToolScreen<undefined> = lazy(() => import('./MusicToolPage').then((m) => ({ default: m.MusicToolPage })));
const ImageToolPage: ToolScreen<undefined> = lazy(() => import('./ImageToolPage').then((m) => ({ default: m.ImageToolPage })));
const VideoToolPage: ToolScreen<undefined> = lazy(() => import('./VideoToolPage').then((m) => ({ default: m.VideoToolPage })));

const music = toolsOf('musica');
const images = toolsOf('imagenes');
const video = toolsOf('video');
const download = ['yt-dlp', 'ffmpeg'] as const;

export const tools: readonly ToolEntry[] = [
  music('download-youtube-mp3', 'music.tools.youtubeMp3', 'youtube', { components: download, screen: MediaDownloadScreen }),
  music('text-to-speech', 'music.tools.tts', 'mic', { screen: MusicToolPage }),

  images('compress-image', 'images.tools.compress', 'compress', { screen: ImageToolPage }),
  images('convert-image', 'images.tools.convert', 'image', { screen: ImageToolPage }),
  images('heic-to-jpg', 'images.tools.heic', 'fileImage', { components: ['ffmpeg'], screen: ImageToolPage }),
  images('upscale-image', 'images.tools.upscale', 'maximize', { screen: ImageToolPage }),
  images('resize-image', 'images.tools.resize', 'minimize2', { screen: ImageToolPage }),

  video('compress-video', 'video.tools.compress', 'compress', { components: ['ffmpeg'], screen: VideoToolPage }),
  video('convert-video', 'video.tools.convert', 'video', { components: ['ffmpeg'], screen: VideoToolPage }),
  video('trim-video', 'video.tools.trim', 'scissors', { components: ['ffmpeg'], screen: VideoToolPage }),
  video('rotate-video', 'video.tools.rotate', 'rotateCw', { components: ['ffmpeg'], screen: VideoToolPage }),
  video('extract-frames', 'video.tools.frames', 'image', { components: ['ffmpeg'], screen: VideoToolPage }),
  video('add-subtitles', 'video.tools.subtitles', 'languages', { components: ['ffmpeg'], screen: VideoToolPage }),
  video('download-youtube-mp4', 'video.tools.youtube', 'youtube', { components: download, screen: MediaDownloadScreen }),
  video('download-instagram-mp4', 'video.tools.instagram', 'download', { components: download, screen: MediaDownloadScreen }),
  video('download-facebook-mp4', 'video.tools.facebook', 'download', { components: download, screen: MediaDownloadScreen }),
];
