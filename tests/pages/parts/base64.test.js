// The render page's Base64 (html/base64.js), in Node.
"use strict";
const assert = require("node:assert/strict");
const { describe, test } = require("node:test");
const { loadParts } = require("../lib/parts");

const { base64 } = loadParts("base64");

describe("the page's Base64", () => {
  test("takes whole padded groups of the standard alphabet only, and counts the bytes they hold", () => {
    const cases = [
      ["", true, 0], ["QQ==", true, 1], ["QUI=", true, 2], ["QUJD", true, 3], ["QUJDRA==", true, 4],
      ["+/+/", true, 3], ["QQ", false], ["QQ=", false], ["Q===", false], ["QQ==QUJD", false], ["QU JD", false],
      ["QUJD\n", false], ["-_-_", false], ["QUJDé===", false],
    ];
    for (const [text, valid, bytes] of cases) {
      assert.equal(base64.isBase64(text), valid, JSON.stringify(text));
      if (valid) assert.equal(base64.byteLength(text), bytes, JSON.stringify(text));
    }
  });

  test("encodes text as its UTF-8 bytes, also past the slices it is built in, and decodes to bytes", () => {
    // 0x8000 bytes a slice: this text is several slices, and its characters of two and three bytes lie across
    // their borders.
    for (const text of ["", "plain", "é — ✓ 😀", "ab✓é".repeat(30000)]) {
      const encoded = base64.encodeUtf8(text);
      assert.equal(encoded, Buffer.from(text, "utf8").toString("base64"));
      assert.deepEqual(base64.decode(encoded), new Uint8Array(Buffer.from(text, "utf8")));
    }
    assert.deepEqual(base64.decode("AP+A"), new Uint8Array([0x00, 0xff, 0x80]));
  });

  test("refuses to decode what is not Base64", () => {
    assert.throws(() => base64.decode("%%%%"));
    assert.throws(() => base64.decode("Q"));
  });
});
