"use strict";
// Reads the service's live stream: a multipart/x-mixed-replace answer whose
// parts each hold one JPEG with its Content-Length. Each whole part is
// handed over at once (a browser's own <img> shows a part only when the next
// one begins); line breaks between parts keep the connection alive.
const liveStream = (() => {
  const crlf = [13, 10];
  const headerLimit = 16384;

  function headerEnd(bytes) {
    for (let i = 0; i + 3 < bytes.length; i += 1) {
      if (bytes[i] === 13 && bytes[i + 1] === 10 && bytes[i + 2] === 13 && bytes[i + 3] === 10) return i;
    }
    return -1;
  }

  function joined(a, b) {
    if (!a.length) return b;
    const all = new Uint8Array(a.length + b.length);
    all.set(a);
    all.set(b, a.length);
    return all;
  }

  // Calls onFrame(blob) for every JPEG part until the answer ends (returns)
  // or breaks (throws).
  async function read(response, onFrame) {
    const type = response.headers.get("Content-Type") || "";
    const boundary = /boundary="?([^";]+)"?/.exec(type);
    if (!type.startsWith("multipart/x-mixed-replace") || !boundary) throw new Error("the answer is not a stream");
    const delimiter = "--" + boundary[1];
    const reader = response.body.getReader();
    let pending = new Uint8Array(0);
    let length = -1; // of the part being read; -1 while its header is read
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      pending = joined(pending, value);
      for (;;) {
        if (length < 0) {
          while (pending.length >= 2 && pending[0] === crlf[0] && pending[1] === crlf[1]) pending = pending.subarray(2);
          const end = headerEnd(pending);
          if (end < 0) {
            if (pending.length > headerLimit) throw new Error("a part's header is too long");
            break;
          }
          const lines = new TextDecoder().decode(pending.subarray(0, end)).split("\r\n");
          if (lines[0].trim() !== delimiter) throw new Error("the stream lost its place");
          const field = lines.find((line) => /^content-length:/i.test(line));
          length = field ? Number(field.slice(field.indexOf(":") + 1)) : NaN;
          if (!Number.isSafeInteger(length) || length < 0) throw new Error("a part has no length");
          pending = pending.subarray(end + 4);
        } else {
          if (pending.length < length) break;
          onFrame(new Blob([pending.slice(0, length)], { type: "image/jpeg" }));
          pending = pending.subarray(length);
          length = -1;
        }
      }
    }
  }

  return { read };
})();
