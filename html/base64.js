// Base64 as the render page meets it: the relay's bodies, the add-on's pictures and the service's results.
"use strict";
(function (quor) {
  // Whole groups of four of the standard alphabet, padded at the end only: what the add-on and the service send.
  function isBase64(text) {
    return text.length % 4 === 0 && /^[A-Za-z0-9+/]*={0,2}$/.test(text);
  }

  // The number of bytes that text holds, for text that isBase64 accepts.
  function byteLength(text) {
    return (text.length / 4) * 3 - (text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0);
  }

  function encodeUtf8(text) {
    const bytes = new TextEncoder().encode(text);
    let binary = "";
    // In slices: one call with every byte as an argument overflows the stack for a large picture.
    for (let at = 0; at < bytes.length; at += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return btoa(binary);
  }

  // Throws for text that atob does not take.
  function decode(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let at = 0; at < binary.length; at++) bytes[at] = binary.charCodeAt(at);
    return bytes;
  }

  quor.base64 = { isBase64, byteLength, encodeUtf8, decode };
})(window.QuorRender = window.QuorRender || {});
