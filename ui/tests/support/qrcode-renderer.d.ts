// The encoder's own pixel painter, which its canvas renderer uses in the page;
// the tests paint with it in Node.
declare module 'qrcode/lib/renderer/utils' {
  import type { QRCode, QRCodeRenderersOptions } from 'qrcode';
  interface PaintOptions {
    width?: number;
    scale: number;
    margin: number;
    color: { dark: { r: number; g: number; b: number; a: number }; light: { r: number; g: number; b: number; a: number } };
  }
  export function getOptions(options: QRCodeRenderersOptions): PaintOptions;
  export function getImageWidth(qrSize: number, options: PaintOptions): number;
  export function qrToImageData(data: Uint8ClampedArray, qr: QRCode, options: PaintOptions): void;
}
