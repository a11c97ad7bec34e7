import jsQR from 'jsqr';
import { toDataURL, type QRCodeToDataURLOptions } from 'qrcode';
import { numberOrNaN } from '../../../shared/numberInput';

export type QrError = 'needQrText' | 'qrTooLong' | 'needImage' | 'imageError' | 'canvasError' | 'noQrFound';
export type QrOutcome<T> = { value: T } | { error: QrError };

export const DEFAULT_QR_SIZE = 256;

/** The size field as typed in the interface language: whole pixels, 256 when empty, zero or unreadable, within 64..1024. */
export function qrSize(field: string, language: string): number {
  const n = Math.floor(numberOrNaN(field, language));
  return Math.min(1024, Math.max(64, !n ? DEFAULT_QR_SIZE : n));
}

/** Level M, a quiet zone of two modules, black on white, `size` pixels wide. */
export const qrOptions = (size: number): QRCodeToDataURLOptions => ({
  errorCorrectionLevel: 'M',
  margin: 2,
  width: size,
  color: { dark: '#000000ff', light: '#ffffffff' },
});

/** A PNG data URL of the text's QR code. */
export async function makeQrPng(text: string, size: number): Promise<QrOutcome<string>> {
  if (text.trim() === '') return { error: 'needQrText' };
  try {
    return { value: await toDataURL(text, qrOptions(size)) };
  } catch {
    // The one way the encoder fails on text: more than a QR code can hold.
    return { error: 'qrTooLong' };
  }
}

/** The text of the QR code in RGBA pixels, read as they are and inverted; null when none is found. */
export function decodeQrPixels(data: Uint8ClampedArray, width: number, height: number): string | null {
  // Two passes rather than "attemptBoth", which makes the inverted image up front even when the
  // first read succeeds. The decoder's "onlyInvert" reads nothing, so the second pass is "invertFirst".
  const found = jsQR(data, width, height, { inversionAttempts: 'dontInvert' }) ?? jsQR(data, width, height, { inversionAttempts: 'invertFirst' });
  return found?.data ?? null;
}

// A hostile image could ask for gigabytes of pixels; larger ones are read scaled down to this.
export const MAX_QR_PIXELS = 4096 * 4096;

/** The drawn size of an image: its natural size, scaled down to at most MAX_QR_PIXELS. */
export function readSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, Math.sqrt(MAX_QR_PIXELS / Math.max(1, width * height)));
  return { width: Math.max(1, Math.floor(width * scale)), height: Math.max(1, Math.floor(height * scale)) };
}

// The decoder's work grows with the pixels, and a code fills most of a picture meant to be read:
// it is looked for first in a copy at most this many pixels on its long side, and in the whole
// image only when the copy shows none.
export const FIRST_READ_SIDE = 512;

/** The size of the first, smaller read of an image drawn at `width` × `height`. */
export function firstReadSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, FIRST_READ_SIDE / Math.max(1, width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

function loadImage(file: Blob): Promise<HTMLImageElement | null> {
  // An object URL hands the engine the file's bytes as they are, without a base64 copy.
  const url = URL.createObjectURL(file);
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(url);
      resolve(img);
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      resolve(null);
    };
    img.src = url;
  });
}

function pixelsOf(img: HTMLImageElement, width: number, height: number): ImageData | null {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return null;
  ctx.drawImage(img, 0, 0, width, height);
  return ctx.getImageData(0, 0, width, height);
}

/** Reads a picked or dropped image file and decodes the QR code in it. */
export async function readQrImage(file: File): Promise<QrOutcome<string>> {
  if (!file.type.startsWith('image/')) return { error: 'needImage' };
  const img = await loadImage(file);
  if (img === null || img.naturalWidth === 0 || img.naturalHeight === 0) return { error: 'imageError' };
  const full = readSize(img.naturalWidth, img.naturalHeight);
  const first = firstReadSize(full.width, full.height);
  const sizes = first.width === full.width && first.height === full.height ? [full] : [first, full];
  for (const { width, height } of sizes) {
    let pixels: ImageData | null;
    try {
      pixels = pixelsOf(img, width, height);
    } catch {
      return { error: 'canvasError' };
    }
    if (pixels === null) return { error: 'canvasError' };
    const text = decodeQrPixels(pixels.data, pixels.width, pixels.height);
    if (text !== null) return { value: text };
  }
  return { error: 'noQrFound' };
}
