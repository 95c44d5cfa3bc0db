import { useEffect, useRef, useState } from 'react';
import { TextField } from '../shared/TextField.jsx';
import { addButtonFor, isBlank, variantStatusColor } from './variants.js';
import styles from './Prompt.module.css';

function RenameField({ label, onDone }) {
  const [text, setText] = useState(label);
  const ref = useRef(null);
  const finished = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const finish = (rename) => {
    if (finished.current) return;
    finished.current = true;
    onDone(rename ? text : null);
  };
  return (
    <TextField
      bare
      ref={ref}
      className={styles.renameInput}
      value={text}
      style={{ width: `${Math.max(text.length + 1, 4)}ch` }}
      aria-label="Variant label"
      onText={setText}
      onClick={(e) => e.stopPropagation()}
      onDoubleClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        if (e.key === 'Enter') finish(true);
        else if (e.key === 'Escape') finish(false);
      }}
      onBlur={() => finish(true)}
    />
  );
}

// `activeBlank` tells whether the editor text is blank; without it, the active record's text is looked at.
export default function PromptVariantBar({
  variants, activeVariantId, activeBlank, variantStatus, isExecuting, onSelect, onAdd, onAddBlank, onDelete, onRename,
}) {
  const [editingId, setEditingId] = useState(null);
  const many = variants.length >= 2;
  const active = variants.find((v) => v.id === activeVariantId);
  const add = addButtonFor(variants.length, activeBlank ?? isBlank(active ? active.text : ''));

  return (
    <div className={styles.variantBar}>
      {many && <span className={styles.caption}>Prompt variants</span>}
      {many && variants.map((v) => {
        const isActive = v.id === activeVariantId;
        const status = variantStatus ? variantStatus[v.id] : undefined;
        const color = variantStatusColor[status];
        const editing = editingId === v.id;
        const dot = (
          <span
            className={color ? styles.dot : `${styles.dot} ${styles.dotIdle}`}
            style={color ? { background: color } : undefined}
            data-status={status || 'idle'}
          />
        );
        // The chip itself takes only the pointer; its label and its × are two controls side by side, each
        // with its own keys, so Enter and Space on the × delete as its click does.
        return (
          <span
            key={v.id}
            data-variant-id={v.id}
            className={isActive ? `${styles.chip} ${styles.chipActive}` : styles.chip}
            title={isActive ? 'Active — double-click to rename' : 'Click to switch · double-click to rename'}
            onClick={() => {
              if (!editing) onSelect(v.id);
            }}
            onDoubleClick={() => setEditingId(v.id)}
          >
            {editing ? (
              <>
                {dot}
                <RenameField
                  label={v.label}
                  onDone={(text) => {
                    setEditingId(null);
                    if (text !== null) onRename(v.id, text);
                  }}
                />
              </>
            ) : (
              <span
                role="button"
                tabIndex={0}
                className={styles.chipSelect}
                onKeyDown={(e) => {
                  // As a button's keys do: a click, so the keys and the pointer take one road.
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    e.currentTarget.click();
                  }
                }}
              >
                {dot}
                <span>{v.label}</span>
              </span>
            )}
            {!editing && (
              <button
                type="button"
                className={styles.chipDelete}
                title="Delete this variant"
                aria-label={`Delete variant ${v.label}`}
                disabled={isExecuting}
                onClick={(e) => {
                  e.stopPropagation();
                  onDelete(v.id);
                }}
                onDoubleClick={(e) => e.stopPropagation()}
              >
                ×
              </button>
            )}
          </span>
        );
      })}
      <button
        type="button"
        className={styles.addBtn}
        title={add.tooltip}
        disabled={isExecuting}
        onClick={() => (add.duplicate ? onAdd() : onAddBlank())}
      >
        {add.text}
      </button>
    </div>
  );
}
