/** One random unsigned 32-bit number from the web view's cryptographic source. */
function randomUint32(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0] ?? 0;
}

/** Six decimal digits, from 100000 to 999999. */
export function makePairingCode(random: () => number = randomUint32): string {
  return String(100000 + (random() % 900000));
}
