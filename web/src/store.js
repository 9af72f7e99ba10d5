// Where the browser lets a page keep files on disk (its origin-private file
// system: Firefox, and Chromium for a page from a server), the worker writes
// each .PRN there as it is made, straight from the program's memory, and
// the download reads it from disk: the output is never held in memory.
//
// Each open page has a folder of its own, zelstrip-output/page-..., and
// holds a lock of the same name while it is open; a page removes a batch's
// files when the next batch starts, and at its start removes the folders of
// pages whose lock nobody holds (closed, or gone in a crash).
const ROOT = "zelstrip-output";

async function sweep(root, own) {
  const { held = [] } = await navigator.locks.query();
  const live = new Set(held.map((lock) => lock.name));
  for await (const [name] of root.entries()) {
    if (name !== own && !live.has(`${ROOT}/${name}`)) {
      await root.removeEntry(name, { recursive: true }).catch(() => {});
    }
  }
}

// The page's folder, or null where there is none to be had (no such file
// system, a page from disk in Chromium, a private window).
export async function openStore() {
  try {
    if (!navigator.locks || !navigator.storage?.getDirectory) return null;
    const root = await (await navigator.storage.getDirectory()).getDirectoryHandle(ROOT, { create: true });
    const id = `page-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
    await new Promise((held) =>
      navigator.locks.request(`${ROOT}/${id}`, () => {
        held();
        return new Promise(() => {}); // held while the page is open
      }),
    );
    await sweep(root, id);
    const dir = await root.getDirectoryHandle(id, { create: true });
    return {
      path: [ROOT, id],
      // The file the worker wrote, as a File to download.
      file: async (name) => (await dir.getFileHandle(name)).getFile(),
      // Removes the files named; files made meanwhile stay.
      remove: async (names) => {
        for (const name of names) await dir.removeEntry(name).catch(() => {});
      },
    };
  } catch {
    return null;
  }
}

// In the worker: a file of the page's folder, open for writing at once, or
// null where it cannot be had or the disk has not `room` bytes to spare.
export async function openForWriting(path, name, room) {
  try {
    const { quota, usage } = await navigator.storage.estimate();
    if (quota !== undefined && usage !== undefined && quota - usage < room) return null;
    let dir = await navigator.storage.getDirectory();
    for (const part of path) dir = await dir.getDirectoryHandle(part);
    const handle = await (await dir.getFileHandle(name, { create: true })).createSyncAccessHandle();
    handle.truncate(0);
    return handle;
  } catch {
    return null;
  }
}
