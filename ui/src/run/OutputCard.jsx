import { Button } from 'primereact/button';
import ImagePreview from './ImagePreview.jsx';
import { downloadAsset, isSafeMediaUrl } from './media.js';
import styles from './Run.module.css';

const TITLES = { image: 'Image', video: 'Video', audio: 'Audio', file: 'File' };

function Media({ asset, index }) {
  // Only web, data media and our own local-file addresses become media elements or links.
  if (!isSafeMediaUrl(asset.url)) return <pre className={styles.pre}>{String(asset.url)}</pre>;
  switch (asset.type) {
    case 'image':
      return <ImagePreview asset={asset} index={index} />;
    case 'video':
      return <video className={styles.media} src={asset.url} controls />;
    case 'audio':
      return <audio className={styles.media} src={asset.url} controls />;
    default:
      return <a href={asset.url} target="_blank" rel="noopener noreferrer">Open file</a>;
  }
}

export default function OutputCard({ asset, index }) {
  const type = TITLES[asset.type] ? asset.type : 'file';
  return (
    <div className={styles.card} data-asset-type={type}>
      <div className={styles.cardHeader}>
        <span>{TITLES[type]}</span>
        {type !== 'image' && (
          <Button label="Download" icon="pi pi-download" size="small" text onClick={() => downloadAsset(asset, index)} />
        )}
      </div>
      <Media asset={{ ...asset, type }} index={index} />
    </div>
  );
}
