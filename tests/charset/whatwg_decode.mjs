// Decodes the converter's output with the WHATWG decoders (TextDecoder, as in
// browsers; fatal, so any decoding error fails) and compares the text with
// the expected one. Reads a manifest of [label, output file, expected file,
// expectedIsUtf16], where a UTF-16 expectation is the input text made
// well-formed (lone surrogates as U+FFFD).
import { readFileSync } from 'node:fs';

const manifest = JSON.parse(readFileSync(process.argv[2], 'utf8'));
let passed = 0;
let failed = 0;
for (const [label, output, expectedFile, isUtf16] of manifest) {
  const expected = isUtf16
    ? readFileSync(expectedFile).toString('utf16le').toWellFormed()
    : readFileSync(expectedFile).toString('utf8');
  let text;
  try {
    text = new TextDecoder(label, { fatal: true }).decode(readFileSync(output));
  } catch (error) {
    console.log(`FAIL ${label} ${output}: not decodable (${error.message})`);
    failed++;
    continue;
  }
  if (text === expected) {
    passed++;
    continue;
  }
  let at = 0;
  while (at < text.length && text[at] === expected[at]) at++;
  const show = (s) => JSON.stringify(s.slice(Math.max(0, at - 8), at + 8));
  console.log(`FAIL ${label} ${output}: differs at ${at}: ${show(text)} vs ${show(expected)}`);
  failed++;
}
console.log(`node: ${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
