// Music, image and video tools. None has its screen in this build yet.
import { toolsOf } from '../../catalog/define';
import type { ToolEntry } from '../../catalog/types';
import { MediaDownloadScreen } from './downloads/screen';

const music = toolsOf('musica');
const images = toolsOf('imagenes');
const video = toolsOf('video');
const download = ['yt-dlp', 'ffmpeg'] as const;

export const tools: readonly ToolEntry[] = [
  music('download-youtube-mp3', 'music.tools.youtubeMp3', 'youtube', { components: download, screen: MediaDownloadScreen }),
  music('text-to-speech', 'music.tools.tts', 'mic'),

  images('compress-image', 'images.tools.compress', 'compress'),
  images('convert-image', 'images.tools.convert', 'image'),
  images('heic-to-jpg', 'images.tools.heic', 'fileImage', { components: ['ffmpeg'] }),
  images('upscale-image', 'images.tools.upscale', 'maximize'),
  images('resize-image', 'images.tools.resize', 'minimize2'),

  video('compress-video', 'video.tools.compress', 'compress', { components: ['ffmpeg'] }),
  video('convert-video', 'video.tools.convert', 'video', { components: ['ffmpeg'] }),
  video('trim-video', 'video.tools.trim', 'scissors', { components: ['ffmpeg'] }),
  video('rotate-video', 'video.tools.rotate', 'rotateCw', { components: ['ffmpeg'] }),
  video('extract-frames', 'video.tools.frames', 'image', { components: ['ffmpeg'] }),
  video('add-subtitles', 'video.tools.subtitles', 'languages', { components: ['ffmpeg'] }),
  video('download-youtube-mp4', 'video.tools.youtube', 'youtube', { components: download, screen: MediaDownloadScreen }),
  video('download-instagram-mp4', 'video.tools.instagram', 'download', { components: download, screen: MediaDownloadScreen }),
  video('download-facebook-mp4', 'video.tools.facebook', 'download', { components: download, screen: MediaDownloadScreen }),
];
