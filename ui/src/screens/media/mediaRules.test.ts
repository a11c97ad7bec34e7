import { describe, expect, it } from 'vitest';
import type { TtsVoice } from '../../bridge/commands';
import { clockText, cutTimeText, imageDefaultOutput, selectionText, normalizeTrim, preferredVoice, speechOutputName, videoDefaultOutput } from './mediaRules';

const voice = (id: string, engine: 'piper' | 'sapi' = 'piper'): TtsVoice => ({ id, label: id, language: 'es', quality: 'medium', installed: false, model_path: null, engine });

describe('media page rules', () => {
  it.each([
    ['Hola: ¿qué tal?', 'Hola ¿qué tal_speech.wav'],
    ['', 'texto_speech.wav'],
    ['  a//b\\\\c  ', 'a b c_speech.wav'],
    ['x'.repeat(60), `${'x'.repeat(40)}_speech.wav`],
  ])('the speech output of %j is %s', (text, name) => expect(speechOutputName(text)).toBe(name));

  it('suggests each slug its default output', () => {
    expect(imageDefaultOutput('convert-image', 'webp')).toBe('converted.webp');
    expect(imageDefaultOutput('convert-image', '')).toBe('converted.jpg');
    expect(imageDefaultOutput('heic-to-jpg', 'jpg')).toBe('converted.jpg');
    expect(imageDefaultOutput('upscale-image', 'jpg')).toBe('upscaled.png');
    expect(videoDefaultOutput('convert-video', 'mkv')).toBe('converted.mkv');
    expect(videoDefaultOutput('extract-frames', 'mp4')).toBe('frame_%04d.jpg');
    expect(videoDefaultOutput('other', 'mp4')).toBe('processed.mp4');
  });

  it('chooses the voice of the language, else the first Piper voice, else the first', () => {
    const both = [voice('system', 'sapi'), voice('es_ES-davefx-medium'), voice('en_US-lessac-medium')];
    expect(preferredVoice(both, 'en-US')).toBe('en_US-lessac-medium');
    expect(preferredVoice(both, 'es')).toBe('es_ES-davefx-medium');
    expect(preferredVoice([voice('system', 'sapi'), voice('custom')], 'es')).toBe('custom');
    expect(preferredVoice([voice('system', 'sapi')], 'es')).toBe('system');
  });

  it('keeps the selection inside the clip and half a second long', () => {
    expect(normalizeTrim(0.3, 0, 0.3)).toEqual([0, 0.5]);
    expect(normalizeTrim(10, 4, 4, 'end')).toEqual([4, 4.5]);
    expect(normalizeTrim(10, 9.9, 10, 'start')).toEqual([9.5, 10]);
    expect(normalizeTrim(10, -3, 20)).toEqual([0, 10]);
  });

  it('writes times for reading and for the cut', () => {
    expect(clockText(125.2)).toBe('00:02:05');
    expect(clockText(Number.NaN)).toBe('00:00:00');
    expect(clockText(-1)).toBe('00:00:00');
    expect(cutTimeText(61.9)).toBe('00:01:01.900');
    expect(cutTimeText(125.2)).toBe('00:02:05.200');
    expect(cutTimeText(0.3)).toBe('00:00:00.300');
    expect(cutTimeText(3725.0004)).toBe('01:02:05.000');
    expect(cutTimeText(0.9987)).toBe('00:00:00.999');
  });

  it.each([
    [0.9987, 3.0004, '00:00:02.001'],
    [1, 3, '00:00:02.000'],
    [0.0004, 0.5006, '00:00:00.501'],
    [2, 1, '00:00:00.000'],
  ])('a selection from %s to %s lasts %s as cut', (start, end, text) => {
    expect(selectionText(start, end)).toBe(text);
  });
});
