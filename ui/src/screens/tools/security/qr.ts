import jsQR from 'jsqr';
import { toDataURL, type QRCodeToDataURLOptions } from 'qrcode';

export type QrError = 'needQrText' | 'qrTooLong' | 'needImage' | 'readError' | 'imageError' | 'canvasError' | 'noQrFound';
export type QrOutcome<T> = { value: T } | { error: QrError };

export const DEFAULT_QR_SIZE = 256;

/** The size field as typed: whole pixels, 256 when empty or zero, within 64..1024. */
export function qrSize(field: string): number {
  const n = Math.floor(Number(field));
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

function readAsDataUrl(file: Blob): Promise<string | null> {
  return new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === 'string' ? reader.result : null);
    reader.onerror = () => resolve(null);
    reader.readAsDataURL(file);
  });
}

function loadImage(url: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = url;
  });
}

/** Reads a picked or dropped image file and decodes the QR code in it. */
export async function readQrImage(file: File): Promise<QrOutcome<string>> {
  if (!file.type.startsWith('image/')) return { error: 'needImage' };
  const url = await readAsDataUrl(file);
  if (url === null) return { error: 'readError' };
  const img = await loadImage(url);
  if (img === null || img.naturalWidth === 0 || img.naturalHeight === 0) return { error: 'imageError' };
  let pixels: ImageData;
  try {
    const { width, height } = readSize(img.naturalWidth, img.naturalHeight);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) return { error: 'canvasError' };
    ctx.drawImage(img, 0, 0, width, height);
    pixels = ctx.getImageData(0, 0, width, height);
  } catch {
    return { error: 'canvasError' };
  }
  const text = decodeQrPixels(pixels.data, pixels.width, pixels.height);
  return text === null ? { error: 'noQrFound' } : { value: text };
}
