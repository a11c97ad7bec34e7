import es from '../i18n/es.json';
import i18n from '../i18n';
import { hostMessage } from './hostMessage';

// Texts the host writes in Spanish (or, for the opener, in the framework's
// English) that the interface knows: each is shown from the dictionary, in
// the interface's language. A text not listed here is shown as it came.
const KNOWN: readonly [pattern: RegExp, key: string, values?: readonly string[]][] = [
  [/^no application could open .+$/s, 'app.hostTexts.noOpener'],
  [/^path not found: .+$/s, 'app.hostTexts.pathNotFound'],
  [/^(?:No se pudo descargar la voz: |Descarga de voz falló \(HTTP |Lectura de voz: )/, 'app.hostTexts.voiceDownload'],
  [/^Esta voz necesita Piper TTS\. Instálalo en Configuración → Componentes\.$/, 'app.hostTexts.needsPiper'],
  [/^Se requieren al menos 2 archivos PDF$/, 'app.hostTexts.mergeNeedTwo'],
  [/^La ruta de salida es un directorio$/, 'app.hostTexts.outputIsFolder'],
  [/^No se encontraron páginas para unir$/, 'app.hostTexts.mergeNoPages'],
  [/^El PDF no tiene páginas$/, 'app.hostTexts.pdfNoPages'],
  [/^No se pudo abrir (.+?\.pdf): (.*)$/is, 'app.hostTexts.pdfOpen', ['name', 'detail']],
  [/^el archivo está dañado y no se puede leer$/, 'app.hostTexts.pdfDamaged'],
  [/^Este PDF está protegido con contraseña\. Quítala primero con «Desbloquear PDF»\.$/, 'app.hostTexts.pdfProtected'],
  [/^(.+) tardó demasiado \(más de (\d+) s\) y se detuvo\.$/s, 'app.hostTexts.tookTooLong', ['tool', 'seconds']],
  [/^Información lista$/, 'app.hostTexts.infoReady'],
  [/^Descargando$/, 'app.hostTexts.downloading'],
  [/^Preparando descarga…$/, 'app.hostTexts.preparing'],
  [/^Ejecutando (.+)…$/, 'app.hostTexts.running', ['tool']],
  [/^Completado$/, 'app.hostTexts.completed'],
  [/^Cancelado$/, 'app.hostTexts.cancelled'],
  [/^Editar PDF: (.+)$/s, 'app.hostTexts.editPdf', ['name']],
  [/^Hay cambios sin guardar$/, 'app.hostTexts.unsavedEdits'],
  [/^Cerrando Lumanto…$/, 'app.shutdown.closing'],
  [/^Cancelando trabajos y limpiando archivos temporales…$/, 'app.shutdown.cancelling'],
  [/^Liberando recursos…$/, 'app.shutdown.releasing'],
];

// The host's download phases carry the Spanish texts of the download statuses.
const STATUS_BY_TEXT = new Map<string, string>(Object.entries(es.app.downloadStatus).map(([status, text]) => [text, status]));

/** A host text in the interface's language when it is a known one, else as it came. */
export function translateHostText(text: string): string {
  // The kind mark of a PDF error stays in front of the translated text.
  const mark = text.startsWith('PDF: ') ? 'PDF: ' : '';
  const body = text.slice(mark.length);
  for (const [pattern, key, names = []] of KNOWN) {
    const m = pattern.exec(body);
    if (!m) continue;
    // A detail after the file's name may be a known text of its own.
    const values = Object.fromEntries(names.map((name, i) => [name, name === 'detail' ? translateHostText(m[i + 1]) : m[i + 1]]));
    return mark + i18n.t(key, values);
  }
  const status = STATUS_BY_TEXT.get(body);
  return status ? mark + i18n.t(`app.downloadStatus.${status}`) : text;
}

/** A host error as the user reads it, in the interface's language where it is a known one. */
export const hostText = (error: unknown): string => translateHostText(hostMessage(error));
