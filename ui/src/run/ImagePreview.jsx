import { Button } from 'primereact/button';
import { useEffect, useState } from 'react';
import { downloadAsset, isSafeMediaUrl } from './media.js';
import { zoomStep } from './matrix.js';
import styles from './Run.module.css';

// A zoomable image output: 1 at start and whenever the address changes, 0.25 to 4 in steps of 0.25.
export default function ImagePreview({ asset, index }) {
  const [zoom, setZoom] = useState(1);
  useEffect(() => setZoom(1), [asset.url]);
  const stop = (e) => e.stopPropagation();
  return (
    <div>
      <div className={styles.toolbar} role="toolbar" aria-label="Image controls" onClick={stop} onKeyDown={stop}>
        <Button icon="pi pi-search-minus" size="small" text title="Zoom out" aria-label="Zoom out"
          disabled={zoom <= 0.25} onClick={() => setZoom((z) => zoomStep(z, -1))} />
        <Button icon="pi pi-search-plus" size="small" text title="Zoom in" aria-label="Zoom in"
          disabled={zoom >= 4} onClick={() => setZoom((z) => zoomStep(z, 1))} />
        <Button icon="pi pi-download" size="small" text title="Download" aria-label="Download"
          onClick={() => downloadAsset(asset, index)} />
      </div>
      <div className={styles.viewport}>
        {isSafeMediaUrl(asset.url) && (
          <img
            className={styles.previewImage}
            src={asset.url}
            alt={`Output ${index + 1}`}
            style={{ width: `${zoom * 100}%` }}
          />
        )}
      </div>
    </div>
  );
}
