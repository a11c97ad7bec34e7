// Whether the page may load an address a foreign page or service named: an
// https address on the public network, as far as the address itself shows.
// A name that resolves to this machine or its network can't be seen here;
// IP literals, the local names and single-label names are refused.

const LOCAL_SUFFIXES = ['.localhost', '.local', '.lan', '.home.arpa', '.internal', '.intranet', '.corp', '.home'];

function isPublicIpv4(host: string): boolean {
  const parts = host.split('.').map(Number);
  if (parts.length !== 4 || parts.some((p) => !Number.isInteger(p) || p < 0 || p > 255)) return false;
  const [a, b] = parts;
  if (a === 0 || a === 10 || a === 127 || a >= 224) return false;
  if (a === 100 && b >= 64 && b <= 127) return false; // shared address space
  if (a === 169 && b === 254) return false;
  if (a === 172 && b >= 16 && b <= 31) return false;
  if (a === 192 && (b === 168 || (b === 0 && (parts[2] === 0 || parts[2] === 2)))) return false;
  if (a === 198 && (b === 18 || b === 19 || (b === 51 && parts[2] === 100))) return false;
  if (a === 203 && b === 0 && parts[2] === 113) return false;
  return true;
}

export function isPublicWebAddress(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return false;
  const host = url.hostname.toLowerCase().replace(/\.$/, '');
  if (host === '' || host.startsWith('[')) return false;
  if (/^[\d.]+$/.test(host)) return isPublicIpv4(host);
  if (!host.includes('.') || host === 'localhost') return false;
  return !LOCAL_SUFFIXES.some((s) => host.endsWith(s));
}
