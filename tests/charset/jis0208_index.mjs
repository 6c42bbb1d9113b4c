// Prints the WHATWG jis0208 index as the ISO-2022-JP encoder uses it: each
// character with the first JIS X 0208 pair (row, cell; hex) that Node's
// TextDecoder (the browsers' decoder) reads as that character. JSON on
// standard output.
const decoder = new TextDecoder('iso-2022-jp');
const first = {};
const hex = (b) => b.toString(16).padStart(2, '0');
for (let row = 0x21; row <= 0x7e; row++) {
  for (let cell = 0x21; cell <= 0x7e; cell++) {
    const text = decoder.decode(new Uint8Array([0x1b, 0x24, 0x42, row, cell]));
    if (text.length === 1 && text !== '\ufffd' && !(text in first)) {
      first[text] = hex(row) + hex(cell);
    }
  }
}
console.log(JSON.stringify(first));
