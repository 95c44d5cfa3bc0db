import { Button } from 'primereact/button';
import { memo } from 'react';
import { filterProviders, providerKindLabel } from './providerLogic.js';
import styles from './Providers.module.css';
import { TextField } from '../shared/TextField.jsx';

export const ProvidersPanelActions = memo(function ProvidersPanelActions({ onAdd }) {
  return (
    <Button
      icon="pi pi-plus"
      rounded
      text
      size="small"
      className={styles.iconAction}
      title="Add provider"
      aria-label="Add provider"
      onClick={onAdd}
    />
  );
});

export const ProvidersPanelBody = memo(function ProvidersPanelBody({ providers, kinds, filter, onFilter, onEdit }) {
  const listed = filterProviders(providers, kinds, filter);
  return (
    <>
      <TextField
        className={styles.filter}
        placeholder="Filter providers"
        value={filter}
        onText={onFilter}
      />
      <div className={styles.list}>
        {listed.length === 0 && <div className={styles.empty}>No providers yet.</div>}
        {listed.map((p) => (
          <div key={p.id} className={styles.row} data-provider-id={p.id}>
            <span className={styles.badge}>AI</span>
            <div className={styles.rowText}>
              <span className={styles.rowName}>{p.name}</span>
              <span className={styles.rowMeta}>
                {providerKindLabel(kinds, p.provider_kind)} · {p.has_api_key ? 'key stored' : 'no key'}
              </span>
            </div>
            <Button
              icon="pi pi-pencil"
              rounded
              text
              size="small"
              className={styles.iconAction}
              aria-label={`Edit ${p.name}`}
              onClick={() => onEdit(p)}
            />
          </div>
        ))}
      </div>
    </>
  );
});
