// What the page makes of pictures for keeping: small copies for the lists, and the PNG that Base64 text holds.
"use strict";
(function (quor) {
  const THUMBNAIL_WIDTH = 160;
  const THUMBNAIL_HEIGHT = 100;

  // A copy of the picture in `blob` that fits a list's thumbnail at twice its size on screen, as a JPEG.
  async function thumbnail(blob) {
    const bitmap = await createImageBitmap(blob);
    const scale = Math.min(THUMBNAIL_WIDTH / bitmap.width, THUMBNAIL_HEIGHT / bitmap.height, 1);
    const canvas = new OffscreenCanvas(Math.max(1, Math.round(bitmap.width * scale)),
                                       Math.max(1, Math.round(bitmap.height * scale)));
    canvas.getContext("2d").drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    bitmap.close();
    return canvas.convertToBlob({ type: "image/jpeg", quality: 0.85 });
  }

  const pngBlob = (bytes) => new Blob([bytes], { type: "image/png" });

  // The Base64 text of a Blob's bytes.
  function base64Of(blob) {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result).slice(String(reader.result).indexOf(",") + 1));
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  }

  quor.pictures = { thumbnail, pngBlob, base64Of };
})(window.QuorRender = window.QuorRender || {});
