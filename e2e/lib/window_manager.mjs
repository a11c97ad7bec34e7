// What a window manager does when the user closes a window with its title
// bar button: it sends the window WM_DELETE_WINDOW and the program decides.
// Under Xvfb there is no window manager, so the message is sent here, through
// libX11 from Python's ctypes.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

const SEND_DELETE = `
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]
class XEvent(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
d = x.XOpenDisplay(sys.argv[1].encode())
if not d:
    sys.exit('no display ' + sys.argv[1])
for window in sys.argv[2:]:
    e = XEvent()
    e.xclient.type = 33  # ClientMessage
    e.xclient.window = int(window)
    e.xclient.message_type = x.XInternAtom(d, b'WM_PROTOCOLS', 0)
    e.xclient.format = 32
    e.xclient.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
    if not x.XSendEvent(d, int(window), 0, 0, ctypes.byref(e)):
        sys.exit('not sent to ' + window)
x.XFlush(d)
x.XCloseDisplay(d)
`;

/** The program's visible windows on the display, as X window ids. */
export async function programWindows(display) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--classname', '^lumanto-desktop$'], { env: { ...process.env, DISPLAY: display } });
  return stdout.split('\n').map((s) => s.trim()).filter(Boolean);
}

/** Closes the program's visible windows as the window manager's close button does. */
export async function closeLikeTheWindowManager(display) {
  const windows = await programWindows(display);
  if (windows.length === 0) throw new Error(`no window of the program on ${display}`);
  await run('python3', ['-c', SEND_DELETE, display, ...windows]);
}
