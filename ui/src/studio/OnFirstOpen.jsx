import { Suspense, useEffect, useState } from 'react';

function Committed({ onCommitted }) {
  useEffect(() => onCommitted(true), [onCommitted]);
  return null;
}

// Mounts `children(shown)` once `open` has first been true. A dialog mounts hidden and is shown in the next
// commit, as it would be had it been in the page all along (the dialog's own show and hide transitions rely
// on that).
export default function OnFirstOpen({ open, children }) {
  const [opened, setOpened] = useState(open);
  const [mounted, setMounted] = useState(false);
  if (open && !opened) setOpened(true);
  if (!opened) return null;
  return (
    <Suspense fallback={null}>
      {children(mounted)}
      <Committed onCommitted={setMounted} />
    </Suspense>
  );
}
